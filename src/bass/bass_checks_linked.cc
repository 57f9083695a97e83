// The checks against our engine linked in, as the native program uses it.
#include <sys/stat.h>

#include <fstream>

#include "bass/bass_checks.h"
#include "bass/bass_link.h"
#include "base/text.h"

namespace zelvo::bass::testing {

BassApi& testBassApi() {
  static BassApi api;
  static const bool linked = (linkBassFacade(api), true);
  (void)linked;
  return api;
}

std::u16string probeProgram(const std::u16string& folder) {
  const std::u16string path = folder + u"probe 探.sh";
  std::ofstream out(toUtf8(path));
  out << "#!/bin/sh\n"
         "for a in \"$@\"; do [ \"$a\" = --exit ] && exit 3; done\n"
         "printf '%s\\n' \"$@\" > \"$2.args\"\n"
         "exec cat > \"$2\"\n";
  out.close();
  if (chmod(toUtf8(path).c_str(), 0755) != 0) return {};
  return path;
}

std::u16string quittingEncoderCommand(const std::u16string& folder) {
  // The real encoder, refusing an option it does not know.
  struct stat info;
  if (stat("/usr/bin/lame", &info) == 0) return u"\"/usr/bin/lame\" - \"" + folder + u"quit.mp3\" --bogus-option";
  return u"\"" + probeProgram(folder) + u"\" - \"" + folder + u"quit.mp3\" --exit";
}

}  // namespace zelvo::bass::testing
