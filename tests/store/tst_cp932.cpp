// Code page 932 as the entry file holds it: one table of cases, run by this same test on
// Linux (Qt's ICU-backed converter) and on Windows (the system's converter), so a list
// written on one reads back on the other with the same bytes. Where the converters of
// the two platforms would differ by themselves, the row's name says so; the bytes
// Windows writes are the expected ones, since that is where the users' files come from.

#include "cp932.h"

#include <QTest>

using namespace kirimo;

namespace {

QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

}  // namespace

class TestCp932 : public QObject {
  Q_OBJECT

 private slots:
  void converterExists();
  void encode_data();
  void encode();
  void decode_data();
  void decode();
  void refusedTextDoesNotSpoilTheNext();
  void storableText_data();
  void storableText();
};

void TestCp932::converterExists() {
  Cp932 cp;
  QVERIFY(cp.isValid());
}

// text → bytes. `holdable` false: some character has no code page 932 form; encode()
// says so instead of writing a look-alike. A holdable text also decodes back to itself.
void TestCp932::encode_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("holdable");
  QTest::addColumn<QByteArray>("bytes");

  auto row = [](const char* name, const QString& text, const char* hex) {
    QTest::newRow(name) << text << true << Hex(hex);
  };
  // Written anyway, each character without a form as '?', as Windows writes it.
  auto refused = [](const char* name, const QString& text, const char* hex) {
    QTest::newRow(name) << text << false << Hex(hex);
  };

  row("empty", QString(), "");
  row("ascii, backslash and tilde as themselves", QStringLiteral("Kirimo 1.0 \\~"), "4b6972696d6f20312e30205c7e");
  row("half-width katakana", QStringLiteral("ｶﾀｶﾅ｡ﾟ"), "b6c0b6c5a1df");
  row("level 1 kanji, 0x5c as a trail byte", QStringLiteral("予定表"), "975c92e8955c");
  row("level 2 kanji", QStringLiteral("弌熙"), "989feaa4");
  row("hiragana and full-width forms", QStringLiteral("かＡ１　"), "82a9826082508140");
  // NEC special characters (row 13).
  row("NEC circled digit", QStringLiteral("①⑳"), "87408753");
  row("NEC roman numeral", QStringLiteral("Ⅰ"), "8754");
  row("NEC parenthesised ideograph", QStringLiteral("㈱"), "878a");
  row("NEC numero and telephone", QStringLiteral("№℡"), "87828784");
  // Characters with two or three forms: Windows writes the first in this order: JIS X
  // 0208, NEC row 13, IBM extensions (FA-FC); the NEC-selected IBM extensions
  // (ED-EE) are never written.
  row("approximately equal: JIS, not NEC row 13", QStringLiteral("≒≡∫"), "81e081df81e7");
  row("because: JIS, not NEC or IBM", QStringLiteral("∵"), "81e6");
  row("not sign: JIS, not NEC-selected or IBM", QStringLiteral("￢"), "81ca");
  row("small roman numeral: IBM, not NEC-selected", QStringLiteral("ⅰⅹ"), "fa40fa49");
  row("IBM kanji, not NEC-selected", QStringLiteral("纊褜"), "fa5cfa5d");
  row("full-width apostrophe and quote: IBM", QStringLiteral("＇＂"), "fa56fa57");
  row("last IBM extension", QStringLiteral("黑"), "fc4b");
  // The user-defined area: U+E000-U+E757, 188 characters a lead byte.
  row("user-defined first", QString(QChar(0xE000)), "f040");
  row("user-defined second lead byte", QString(QChar(0xE0BC)), "f140");
  row("user-defined last", QString(QChar(0xE757)), "f9fc");
  // The forms the file holds for these signs, and the look-alikes it has no form for.
  row("full-width tilde", QStringLiteral("～"), "8160");
  row("parallel to", QStringLiteral("∥"), "8161");
  row("full-width hyphen-minus", QStringLiteral("－"), "817c");
  row("full-width cent, pound and yen", QStringLiteral("￠￡￥"), "81918192818f");
  row("horizontal bar", QStringLiteral("―"), "815c");
  refused("wave dash", QStringLiteral("〜"), "3f");
  refused("double vertical line", QStringLiteral("‖"), "3f");
  refused("minus sign", QStringLiteral("−"), "3f");
  refused("em dash", QStringLiteral("—"), "3f");
  refused("cent sign", QStringLiteral("¢"), "3f");
  refused("pound sign", QStringLiteral("£"), "3f");
  refused("not sign", QStringLiteral("¬"), "3f");
  refused("yen sign, not a backslash", QStringLiteral("¥"), "3f");
  refused("overline, not a tilde", QStringLiteral("‾"), "3f");
  refused("accented letter, not its plain letter", QStringLiteral("café"), "6361663f");
  refused("hangul", QStringLiteral("한"), "3f");
  refused("outside the basic plane", QStringLiteral("a😀"), "613f");
  refused("lone high surrogate", QString(QChar(0xD800)), "3f");
  refused("user area past the mapped range", QString(QChar(0xE758)), "3f");
  refused("replacement character", QString(QChar::ReplacementCharacter), "3f");
  // ICU by itself writes 0x7F for U+001A and 0x1A for U+001C; Windows writes each as itself.
  row("control characters as themselves, not swapped", QStringLiteral("\x1a\x1c\x7f\t"), "1a1c7f09");
  refused("holdable text with one unholdable character", QStringLiteral("買い物〜"), "948382a295a83f");
}

void TestCp932::encode() {
  QFETCH(QString, text);
  QFETCH(bool, holdable);
  QFETCH(QByteArray, bytes);
  Cp932 cp;
  QByteArray out;
  QCOMPARE(cp.encode(text, &out), holdable);
  QCOMPARE(cp.encode(text, nullptr), holdable);
  QCOMPARE(out.toHex(), bytes.toHex());
  if (holdable) QCOMPARE(cp.decode(out), text);
}

// bytes → text, for the bytes that can be read but are never written, and for bytes
// that form no character (each such sequence reads as U+FFFD).
void TestCp932::decode_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("text");

  const QString bad(QChar::ReplacementCharacter);
  QTest::newRow("NEC row 13 approximately equal") << Hex("8790") << QStringLiteral("≒");
  QTest::newRow("NEC row 13 because") << Hex("879a") << QStringLiteral("∵");
  QTest::newRow("IBM because") << Hex("fa5b") << QStringLiteral("∵");
  QTest::newRow("NEC-selected small roman numeral") << Hex("eeef") << QStringLiteral("ⅰ");
  QTest::newRow("NEC-selected IBM kanji") << Hex("ed40") << QStringLiteral("纊");
  QTest::newRow("NEC-selected not sign") << Hex("eef9") << QStringLiteral("￢");
  QTest::newRow("IBM not sign") << Hex("fa54") << QStringLiteral("￢");
  QTest::newRow("IBM roman numeral") << Hex("fa4a") << QStringLiteral("Ⅰ");
  QTest::newRow("IBM parenthesised ideograph") << Hex("fa58") << QStringLiteral("㈱");
  QTest::newRow("zero bytes") << Hex("410000") << QStringLiteral("A") + QChar(0) + QChar(0);
  QTest::newRow("lead byte cut off by the end") << Hex("41428a") << QStringLiteral("AB");
  // ICU by itself reads 0x1A as U+001C and 0x1C as U+007F.
  QTest::newRow("control bytes as themselves, not swapped") << Hex("1a1c7f") << QStringLiteral("\x1a\x1c\x7f");
  // Bytes no character starts with; ICU by itself reads them as U+001A.
  QTest::newRow("0x80 and 0xa0 alone") << Hex("80a0") << bad + bad;
  QTest::newRow("0xfd to 0xff alone") << Hex("fdfeff41") << bad + bad + bad + QStringLiteral("A");
  // ICU by itself reads the lead byte as U+001A.
  QTest::newRow("lead byte before a byte that cannot follow it") << Hex("8a20") << bad + QStringLiteral(" ");
  QTest::newRow("lead byte before a zero byte") << Hex("8a0041") << bad + QChar(0) + QStringLiteral("A");
  QTest::newRow("unassigned double-byte character") << Hex("85404142") << bad + QStringLiteral("AB");
  QTest::newRow("unassigned lead byte region") << Hex("eb40") << bad;
  QTest::newRow("kanji after an unassigned character") << Hex("8540975c") << bad + QStringLiteral("予");
}

void TestCp932::decode() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, text);
  Cp932 cp;
  QCOMPARE(cp.decode(bytes), text);
}

void TestCp932::refusedTextDoesNotSpoilTheNext() {
  // One converter serves every field of a file.
  Cp932 cp;
  QByteArray out;
  QVERIFY(!cp.encode(QStringLiteral("〜"), &out));
  QVERIFY(cp.encode(QStringLiteral("予定"), &out));
  QCOMPARE(out.toHex(), QByteArray("975c92e8"));
  QCOMPARE(cp.decode(Hex("8540")), QString(QChar::ReplacementCharacter));
  QCOMPARE(cp.decode(Hex("975c")), QStringLiteral("予"));
}

// What a text box keeps of text: look-alikes replaced by the forms the file holds, other
// characters without a form left out (`dropped`); `unstorable` counts the code points of
// the text as given that the file would not give back.
void TestCp932::storableText_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("kept");
  QTest::addColumn<bool>("dropped");
  QTest::addColumn<int>("unstorable");

  QTest::newRow("storable as it is") << QStringLiteral("買い物 ｶﾀｶﾅ ～①") << QStringLiteral("買い物 ｶﾀｶﾅ ～①") << false
                                     << 0;
  QTest::newRow("empty") << QString() << QString() << false << 0;
  QTest::newRow("look-alikes replaced, nothing dropped")
      << QStringLiteral("〜‖−—¢£¥¬\u00A0") << QStringLiteral("～∥－―￠￡￥￢ ") << false << 9;
  QTest::newRow("emoji left out, a surrogate pair as one")
      << QStringLiteral("買😀い") << QStringLiteral("買い") << true << 1;
  QTest::newRow("lone surrogate left out")
      << QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") << QStringLiteral("ab") << true << 1;
  QTest::newRow("replacement character left out")
      << QString(QChar::ReplacementCharacter) + QStringLiteral("題") << QStringLiteral("題") << true << 1;
  QTest::newRow("look-alike kept, emoji and hangul left out")
      << QStringLiteral("〜😀한") << QStringLiteral("～") << true << 3;
}

void TestCp932::storableText() {
  QFETCH(QString, text);
  QFETCH(QString, kept);
  QFETCH(bool, dropped);
  QFETCH(int, unstorable);
  bool wasDropped = !dropped;
  QCOMPARE(StorableText(text, &wasDropped), kept);
  QCOMPARE(wasDropped, dropped);
  QCOMPARE(UnstorableCount(text), unstorable);
  QCOMPARE(UnstorableCount(kept), 0);
}

QTEST_APPLESS_MAIN(TestCp932)
#include "tst_cp932.moc"
