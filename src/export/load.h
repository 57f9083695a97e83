// The load driver: the only way a compiled song comes into being. Releases
// the previous song, reads and preprocesses the score, checks its brackets
// and compiles it, stopping at the first stage that fails.
#pragma once

#include <string_view>

#include "model/report.h"
#include "model/song.h"
#include "platform/platform.h"

namespace zelvo {

// What the program's windows do around a load (wait cursor, captions,
// history, display preparation). Batch runs pass none.
class LoadUi {
 public:
  virtual ~LoadUi() = default;
  // Before anything is released; `reload` keeps the user's place.
  virtual void beforeLoad(bool reload) {}
  // The token list is complete and checked; it is freed once the compile ends.
  virtual void tokensReady(const Song& song) {}
  // After the stages, whatever their result.
  virtual void afterLoad(bool reload, bool succeeded) {}
};

enum LoadResult { LOAD_OK = 0, LOAD_NOTHING = 1, LOAD_FAILED = -1 };

// Loads and compiles `scorePath`. LOAD_NOTHING for an empty path or a file
// that cannot be opened (reported), LOAD_FAILED when a stage failed (reported,
// song released), LOAD_OK on success.
int loadScore(Song& song, Reporter& reporter, Platform& platform, std::u16string_view scorePath, bool reload,
              LoadUi* ui = nullptr);

}  // namespace zelvo
