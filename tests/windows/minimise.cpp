// Minimises the top-level window captioned argv[1] as Windows does it (ShowWindow), so
// that the program sees itself minimised: under Wine a minimise by the X window manager
// does not always reach the program. Exits 0 once the window is minimised.
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const HWND window = FindWindowA(nullptr, argv[1]);
  if (!window) return 3;
  ShowWindow(window, SW_MINIMIZE);
  for (int i = 0; i < 100 && !IsIconic(window); ++i) Sleep(50);
  return IsIconic(window) ? 0 : 4;
}
