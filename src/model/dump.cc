#include "model/dump.h"

#include <unordered_map>

#include "model/text.h"

namespace zelvo {

std::string dumpTokens(const Song& song) {
  std::unordered_map<const ScoreToken*, size_t> index;
  size_t n = 0;
  for (const ScoreToken* t = song.tokenList; t; t = t->next) index[t] = n++;
  std::string out = "tokens " + std::to_string(n) + "\n";
  n = 0;
  for (const ScoreToken* t = song.tokenList; t; t = t->next, ++n) {
    out += "#" + std::to_string(n) + " line=" + std::to_string(t->line);
    if (t->repeatCount != 0) out += " repeat=" + std::to_string(t->repeatCount);
    if (t->partner) {
      auto found = index.find(t->partner);
      if (found != index.end()) out += " partner=#" + std::to_string(found->second);
    }
    out += " text=" + toUtf8(t->view()) + "\n";
  }
  return out;
}

std::string dumpDrums(const Song& song) {
  std::string out = "drums";
  for (int channel = 0; channel < MEMBER_COUNT; ++channel)
    if (song.members[channel].isDrum) out += std::string(" ") + static_cast<char>(memberLetter(channel));
  if (song.zAssignMode >= 0) out += " Z-assign=" + std::to_string(song.zAssignMode);
  if (song.drumChannel >= 0 && song.drumAssignMode >= 0)
    out += std::string(" ") + static_cast<char>(memberLetter(song.drumChannel)) +
           "-assign=" + std::to_string(song.drumAssignMode);
  return out + "\n";
}

}  // namespace zelvo
