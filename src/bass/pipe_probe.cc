// Test helper for the Windows build: an encoder stand-in. Writes its
// arguments after the program, one a line in UTF-8, to "<second>.args" and
// copies its standard input to the second argument; "--exit" anywhere ends
// it at once with code 3.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::wstring(argv[i]) == L"--exit") return 3;
  if (argc < 3) return 2;
  std::string lines;
  for (int i = 1; i < argc; ++i) {
    int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(n > 0 ? n - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, text.data(), n, nullptr, nullptr);
    lines += text + "\n";
  }
  // Shared as the C runtime's fopen shares, as LAME opens its output: the
  // program keeps its own handle on the new file until it is moved.
  auto create = [](const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE args = create(std::wstring(argv[2]) + L".args");
  DWORD done = 0;
  WriteFile(args, lines.data(), static_cast<DWORD>(lines.size()), &done, nullptr);
  CloseHandle(args);
  HANDLE out = create(argv[2]);
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) WriteFile(out, buffer, got, &done, nullptr);
  CloseHandle(out);
  return 0;
}
