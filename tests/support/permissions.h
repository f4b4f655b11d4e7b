#pragma once
// Test cases about what file permissions stop, run as an ordinary user sees them also
// when the tests run as root: the case runs again in a child process that has dropped
// the capabilities that let root read and write past permissions.

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#ifdef Q_OS_LINUX
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace fixture {

#ifdef Q_OS_LINUX

// True when this process can read or write files whatever their permissions say.
inline bool IgnoresPermissions() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return ::geteuid() == 0;
  const quint32 bypass = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
  return ((data[0].effective | data[0].permitted) & bypass) != 0;
}

// Runs the current test function and data row again in a child of this test program
// without those capabilities, and passes or fails as it does. Call it as
//   if (fixture::IgnoresPermissions()) return fixture::RunWithPermissionsEnforced();
inline void RunWithPermissionsEnforced() {
  const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
  QVERIFY2(!setpriv.isEmpty(), "setpriv (util-linux) is needed to drop the capabilities");
  const QString caps = QStringLiteral("-dac_override,-dac_read_search,-fowner");
  const QString function = QString::fromLatin1(QTest::currentTestFunction());
  const char* tag = QTest::currentDataTag();
  const QString row = tag && *tag ? QString::fromUtf8(tag) : QString();
  const QString testCase = row.isEmpty() ? function : function + QLatin1Char(':') + row;
  QProcess child;
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(setpriv, {QStringLiteral("--inh-caps=") + caps, QStringLiteral("--bounding-set=") + caps,
                        QStringLiteral("--"), QCoreApplication::applicationFilePath(), testCase});
  QVERIFY2(child.waitForFinished(60000), "the child test run did not finish");
  const QString output = QString::fromUtf8(child.readAll());
  QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
  // The case itself ran and passed, not skipped.
  const QString passed = QStringLiteral("::%1(%2)").arg(function, row);
  bool ran = false;
  for (const QString& line : output.split(QLatin1Char('\n')))
    ran = ran || (line.startsWith(QStringLiteral("PASS   : ")) && line.endsWith(passed));
  QVERIFY2(ran, qPrintable(output));
}
#else
// Elsewhere (Windows) there are no such powers to drop.
inline bool IgnoresPermissions() { return false; }
inline void RunWithPermissionsEnforced() {}
#endif

}  // namespace fixture
