// Stands in for a user's text editor (or another program the shell starts)
// in the tests: writes the arguments it was started with, one a line in
// UTF-8, to its own path + ".args".
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::string out;
  for (int i = 1; i < count; ++i) {
    char buffer[4096];
    int n = WideCharToMultiByte(CP_UTF8, 0, arguments[i], -1, buffer, sizeof buffer, nullptr, nullptr);
    if (n > 0) out.append(buffer, n - 1);
    out += '\n';
  }
  wchar_t self[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path = std::wstring(self, length) + L".args";
  std::wstring fresh = path + L".new";
  HANDLE f = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(f, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
  CloseHandle(f);
  // The test reads the file once it is whole.
  MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
  // Standing in for a program that takes a while (the engraver): the test
  // looks at the waiting program meanwhile.
  wchar_t wait[16] = {};
  if (GetEnvironmentVariableW(L"ZELVO_RECORDER_WAIT_MS", wait, 16) > 0) Sleep(static_cast<DWORD>(_wtoi(wait)));
  return 0;
}
