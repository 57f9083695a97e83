#include "synth/sfz_loader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <string_view>
#include <unordered_map>

#include "synth/dsp_math.h"
#include "synth/wav_loader.h"

namespace zelvo::synth {

namespace {

using Opcodes = std::vector<std::pair<std::string, std::string>>;

std::string folderOf(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool isAbsolute(const std::string& p) {
  return (!p.empty() && (p[0] == '/' || p[0] == '\\')) ||
         (p.size() > 1 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])));
}

std::string slashes(std::string p) {
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

// One spelling per file, so that "a.wav", "./a.wav" and "x/../a.wav" share
// one loaded sample: "." and empty components go, ".." takes back the one
// before it where there is one.
std::string normalPath(const std::string& path) {
  std::vector<std::string_view> parts;
  std::string_view rest(path);
  const bool rooted = !rest.empty() && rest[0] == '/';
  while (!rest.empty()) {
    size_t cut = rest.find('/');
    std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
      continue;
    }
    if (part == ".." && rooted) continue;
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

// Makes room for `more` elements, growing by half again at least, so that
// many small samples do not copy the pool once each.
template <typename T>
void reserveMore(std::vector<T>& v, size_t more) {
  const size_t need = v.size() + more;
  if (need > v.capacity()) v.reserve(std::max(need, v.capacity() + v.capacity() / 2));
}

bool parseNumber(const std::string& s, double* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // "nan" and "inf" are no values an opcode can take.
  if (end == s.c_str() || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

int16_t clamp16(double v, double lo, double hi) {
  v = v >= lo ? (v > hi ? hi : v) : lo;  // NaN, too, becomes `lo`
  return static_cast<int16_t>(v < 0 ? v - 0.5 : v + 0.5);
}

// A number of the text as a whole number within [lo, hi], cut toward zero;
// one out of range (1e30, NaN) is brought into it before the conversion,
// which for such a value would be undefined.
int64_t clampWhole(double v, int64_t lo, int64_t hi) {
  if (!(v >= static_cast<double>(lo))) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<int64_t>(v);
}

// A key or octave shift: any that leaves the 128 keys behind is as good as
// another, so the value is kept small enough that no sum overflows.
int smallWhole(const std::string& s) {
  double v = 0;
  return parseNumber(s, &v) ? static_cast<int>(clampWhole(v, -1000, 1000)) : 0;
}

int16_t secondsToTimecents(double s) {
  if (s <= 0) return -32768;
  return clamp16(1200.0 * log2d(s), -12000, 8000);
}

// Opcodes by name, the last given winning.
using OpcodeMap = std::map<std::string, std::string, std::less<>>;

// A region: its own opcodes and, shared with the other regions of its
// group, those of its group, master and global headers as they stood.
struct RegionOpcodes {
  OpcodeMap own;
  std::shared_ptr<const OpcodeMap> inherited[3];  // group, master, global
};

// The work that #define substitution may do for an instrument: a floor for
// small files and a multiple of the text read, so it grows with the input
// but a chain of definitions that doubles at each level cannot run away.
constexpr size_t EXPANSION_FLOOR = size_t{256} << 10;
constexpr size_t EXPANSION_PER_TEXT_BYTE = 8;
// Definitions inside definitions, as deep as they may go.
constexpr int EXPANSION_DEPTH = 64;

class Parser {
 public:
  Parser(const std::string& path, const FileReader& read) : path_(path), read_(read), folder_(folderOf(path)) {}

  SoundFontPtr run(std::string* error) {
    std::string text;
    if (!readText(path_, &text)) {
      if (error) *error = fatal_.empty() ? "cannot read " + path_ : fatal_;
      return nullptr;
    }
    font_ = std::make_shared<SoundFont>();
    font_->name = path_;
    parse(text, 0);
    text = std::string();
    endHeader();
    if (!fatal_.empty()) {
      if (error) *error = path_ + ": " + fatal_;
      return nullptr;
    }
    Instrument inst;
    inst.name = path_;
    for (const RegionOpcodes& r : regions_) addRegion(r, &inst);
    if (inst.zones.empty()) {
      if (error) *error = "no playable region in " + path_ + (firstError_.empty() ? "" : ": " + firstError_);
      return nullptr;
    }
    if (!font_->pcmLow.empty()) font_->pcmLow.resize(font_->pcm.size(), 0);
    font_->instruments.push_back(std::move(inst));
    Preset p;
    p.name = path_;
    Zone pz;
    pz.link = 0;
    p.zones.push_back(pz);
    font_->presets.push_back(std::move(p));
    return font_;
  }

 private:
  enum Level { NONE, CONTROL, GLOBAL, MASTER, GROUP, REGION, OTHER };

  // The opcodes of a header level, and their map, made when a region first
  // needs it and shared by every region until the level changes; copying
  // them into each region would take time and memory of the product of the
  // two counts.
  struct LevelOpcodes {
    Opcodes list;
    std::shared_ptr<const OpcodeMap> map;
    void clear() { list.clear(), map.reset(); }
    void add(const std::string& name, const std::string& value) { list.emplace_back(name, value), map.reset(); }
    std::shared_ptr<const OpcodeMap> shared() {
      if (!map) {
        auto made = std::make_shared<OpcodeMap>();
        for (const auto& [name, value] : list) (*made)[name] = value;
        map = std::move(made);
      }
      return map;
    }
  };

  // Reads SFZ text within what is left of the instrument's text allowance.
  bool readText(const std::string& path, std::string* text) {
    std::vector<uint8_t> bytes;
    const size_t left = SFZ_TEXT_LIMIT - textRead_;
    if (!read_(path, left + 1, &bytes)) return false;
    if (bytes.size() > left) {
      if (fatal_.empty()) fatal_ = "SFZ text larger than " + std::to_string(SFZ_TEXT_LIMIT >> 20) + " MiB";
      return false;
    }
    textRead_ += bytes.size();
    text->assign(bytes.begin(), bytes.end());
    return true;
  }

  void endHeader() {
    if (level_ == REGION) {
      RegionOpcodes r;
      for (auto& [name, value] : region_) r.own[name] = std::move(value);
      r.inherited[0] = group_.shared();
      r.inherited[1] = master_.shared();
      r.inherited[2] = global_.shared();
      regions_.push_back(std::move(r));
      region_.clear();
    }
  }

  void header(const std::string& name) {
    endHeader();
    if (name == "control") level_ = CONTROL;
    else if (name == "global") level_ = GLOBAL, global_.clear(), master_.clear(), group_.clear();
    else if (name == "master") level_ = MASTER, master_.clear(), group_.clear();
    else if (name == "group") level_ = GROUP, group_.clear();
    else if (name == "region") level_ = REGION;
    else level_ = OTHER;
  }

  void opcode(const std::string& name, const std::string& value) {
    switch (level_) {
      case CONTROL:
        if (name == "default_path") defaultPath_ = slashes(value);
        else if (name == "note_offset") noteOffset_ = smallWhole(value);
        else if (name == "octave_offset") octaveOffset_ = smallWhole(value);
        break;
      case GLOBAL: global_.add(name, value); break;
      case MASTER: master_.add(name, value); break;
      case GROUP: group_.add(name, value); break;
      case REGION: region_.emplace_back(name, value); break;
      default: break;
    }
  }

  static bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

  // Each "$name" (a dollar sign and the letters, digits and underscores
  // after it) that has a definition is replaced by it, itself substituted;
  // a name met again inside its own definition stays as written. Every
  // definition used counts against the instrument's expansion allowance.
  std::string substitute(const std::string& s) {
    if (defines_.empty() || s.find('$') == std::string::npos) return s;
    std::string out;
    std::vector<const std::string*> active;
    expand(s, out, active);
    return out;
  }

  // `active`: the definitions being substituted, innermost last.
  void expand(std::string_view s, std::string& out, std::vector<const std::string*>& active) {
    size_t i = 0;
    while (i < s.size() && fatal_.empty()) {
      const size_t dollar = s.find('$', i);
      if (dollar == std::string_view::npos) {
        out.append(s.substr(i));
        return;
      }
      out.append(s.substr(i, dollar - i));
      size_t end = dollar + 1;
      while (end < s.size() && identChar(s[end])) ++end;
      const std::string_view name = s.substr(dollar, end - dollar);
      i = end;
      auto found = name.size() > 1 ? defines_.find(std::string(name)) : defines_.end();
      if (found == defines_.end() || std::find(active.begin(), active.end(), &found->second) != active.end()) {
        out.append(name);
        continue;
      }
      expansionWork_ += found->second.size() + 1;
      if (expansionWork_ > EXPANSION_FLOOR + EXPANSION_PER_TEXT_BYTE * textRead_) {
        fatal_ = "#define substitution grows too large";
        return;
      }
      if (active.size() >= EXPANSION_DEPTH) {
        fatal_ = "#define substitution nested too deeply";
        return;
      }
      active.push_back(&found->second);
      expand(found->second, out, active);
      active.pop_back();
    }
  }

  void parse(const std::string& text, int depth) {
    size_t i = 0, n = text.size();
    while (i < n && fatal_.empty()) {
      char c = text[i];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
      } else if (text.compare(i, 2, "//") == 0) {
        while (i < n && text[i] != '\n') ++i;
      } else if (text.compare(i, 2, "/*") == 0) {
        size_t end = text.find("*/", i + 2);
        i = end == std::string::npos ? n : end + 2;
      } else if (c == '<') {
        size_t end = text.find('>', i);
        if (end == std::string::npos) return;
        header(text.substr(i + 1, end - i - 1));
        i = end + 1;
      } else if (c == '#') {
        size_t eol = text.find('\n', i);
        if (eol == std::string::npos) eol = n;
        std::string line = text.substr(i, eol - i);
        i = eol;
        directive(line, depth);
      } else {
        size_t eq = i;
        while (eq < n && identChar(text[eq])) ++eq;
        if (eq == i || eq >= n || text[eq] != '=') {
          while (i < n && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;  // junk word
          continue;
        }
        std::string name = text.substr(i, eq - i);
        // The value runs to the end of the line, the next opcode, header
        // or comment; sample paths may contain blanks.
        size_t v = eq + 1, end = v;
        while (end < n && text[end] != '\n' && text[end] != '\r' && text[end] != '<' &&
               text.compare(end, 2, "//") != 0) {
          if (std::isspace(static_cast<unsigned char>(text[end]))) {
            size_t k = end;
            while (k < n && (text[k] == ' ' || text[k] == '\t')) ++k;
            size_t w = k;
            while (w < n && identChar(text[w])) ++w;
            if (w > k && w < n && text[w] == '=') break;
          }
          ++end;
        }
        std::string value = text.substr(v, end - v);
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
        opcode(name, substitute(value));
        i = end;
      }
    }
  }

  void directive(const std::string& line, int depth) {
    if (line.compare(0, 7, "#define") == 0) {
      size_t a = line.find('$');
      if (a == std::string::npos) return;
      size_t b = a;
      while (b < line.size() && !std::isspace(static_cast<unsigned char>(line[b]))) ++b;
      size_t c = b;
      while (c < line.size() && std::isspace(static_cast<unsigned char>(line[c]))) ++c;
      std::string value = line.substr(c);
      while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
      defines_[line.substr(a, b - a)] = value;
    } else if (line.compare(0, 8, "#include") == 0 && depth < 8) {
      size_t a = line.find('"'), b = line.rfind('"');
      if (a == std::string::npos || b <= a) return;
      // A file that includes itself more than once would otherwise be read
      // a number of times exponential in the depth.
      if (++includes_ > INCLUDE_LIMIT) {
        if (firstError_.empty()) firstError_ = "too many #include files";
        return;
      }
      std::string file = slashes(line.substr(a + 1, b - a - 1));
      std::string text;
      if (readText(normalPath(isAbsolute(file) ? file : folder_ + file), &text)) parse(text, depth + 1);
    }
  }

  int key(const std::string& v) const {
    int k = parseSfzNote(v);
    if (k < 0) return -1;
    k += noteOffset_ + 12 * octaveOffset_;
    return k < 0 ? 0 : (k > 127 ? 127 : k);
  }

  // Reads a WAVE file whole, unless its header announces more than a sample
  // may hold: then nothing past the header is read.
  bool readWave(const std::string& file, std::vector<uint8_t>* bytes, std::string* problem) {
    if (!read_(file, 12, bytes)) {
      *problem = "cannot read " + file;
      return false;
    }
    const uint64_t announced = wavAnnouncedBytes(*bytes);
    if (announced == 0) {
      *problem = file + ": not a WAVE file";
      return false;
    }
    if (announced > WAVE_FILE_LIMIT) {
      *problem = file + ": WAVE sample larger than " + std::to_string(WAVE_FILE_LIMIT >> 20) + " MiB";
      return false;
    }
    if (!read_(file, static_cast<size_t>(announced), bytes)) {
      *problem = "cannot read " + file;
      return false;
    }
    return true;
  }

  // Loads a WAV once; returns the first of its sample indices (one per
  // channel, at most two), or -1.
  int sampleFor(const std::string& path, int* channels) {
    const std::string file = normalPath(path);
    auto it = cache_.find(file);
    if (it != cache_.end()) {
      *channels = it->second.second;
      return it->second.first;
    }
    *channels = 0;
    std::string problem;
    const int first = loadSample(file, channels, &problem);
    if (first < 0 && firstError_.empty()) firstError_ = problem;
    cache_[file] = {first, *channels};
    return first;
  }

  int loadSample(const std::string& file, int* channels, std::string* problem) {
    std::vector<uint8_t> bytes;
    WavInfo wav;
    std::string error;
    if (!readWave(file, &bytes, problem)) return -1;
    if (!readWavInfo(bytes, &wav, &error) || wav.frames == 0) {
      *problem = file + ": " + (error.empty() ? "empty" : error);
      return -1;
    }
    const int used = wav.channels >= 2 ? 2 : 1;
    // The pool is sized before anything goes into it.
    const size_t more = used * (wav.frames + SAMPLE_PAD);
    if (more > SFZ_SAMPLE_LIMIT - font_->pcm.size()) {
      *problem = file + ": the instrument's samples pass " + std::to_string(SFZ_SAMPLE_LIMIT >> 20) + " M";
      return -1;
    }
    // 8- and 16-bit samples have nothing below the top 16 bits.
    bool low = false;
    for (size_t f = 0; f < wav.frames && !low && (wav.bits > 16 || wav.isFloat); ++f)
      for (int c = 0; c < used; ++c) low = low || (wavSample(bytes, wav, f, c) & 0xFF) != 0;
    if (low && font_->pcmLow.empty()) font_->pcmLow.assign(font_->pcm.size(), 0);
    reserveMore(font_->pcm, more);
    if (!font_->pcmLow.empty()) reserveMore(font_->pcmLow, more);

    const int first = static_cast<int>(font_->samples.size());
    for (int c = 0; c < used; ++c) {
      Sample s;
      s.name = file;
      s.start = static_cast<uint32_t>(font_->pcm.size());
      s.end = s.start + static_cast<uint32_t>(wav.frames);
      s.sampleRate = wav.sampleRate;
      s.originalPitch = 60;
      s.loopStart = wav.hasLoop ? s.start + wav.loopStart : s.start;
      s.loopEnd = wav.hasLoop ? s.start + wav.loopEnd : s.end;
      for (size_t f = 0; f < wav.frames; ++f) {
        const int32_t v = wavSample(bytes, wav, f, c);
        font_->pcm.push_back(static_cast<int16_t>(v >> 8));
        if (!font_->pcmLow.empty()) font_->pcmLow.push_back(static_cast<uint8_t>(v & 0xFF));
      }
      font_->pcm.insert(font_->pcm.end(), SAMPLE_PAD, 0);
      if (!font_->pcmLow.empty()) font_->pcmLow.insert(font_->pcmLow.end(), SAMPLE_PAD, 0);
      font_->samples.push_back(s);
    }
    wavLoops_[first] = wav.hasLoop;
    *channels = used;
    return first;
  }

  static void setOffset(Zone* z, int fine, int coarse, int64_t value) {
    int64_t c = value / 32768;
    z->set(fine, static_cast<int16_t>(value - c * 32768));
    z->set(coarse, static_cast<int16_t>(c));
  }

  void addRegion(const RegionOpcodes& r, Instrument* inst) {
    // The region's own value, else its group's, master's, global's.
    auto find = [&](const char* n) -> const std::string* {
      if (auto it = r.own.find(n); it != r.own.end()) return &it->second;
      for (const auto& level : r.inherited)
        if (auto it = level->find(n); it != level->end()) return &it->second;
      return nullptr;
    };
    auto has = [&](const char* n) { return find(n) != nullptr; };
    auto text = [&](const char* n) {
      const std::string* v = find(n);
      return v ? *v : std::string();
    };
    auto num = [&](const char* n, double fallback) {
      double v;
      const std::string* found = find(n);
      return found && parseNumber(*found, &v) ? v : fallback;
    };
    if (has("trigger") && text("trigger") != "attack") return;
    if (num("seq_position", 1) > 1 || num("lorand", 0) > 0) return;
    const std::string sample = text("sample");
    if (sample.empty() || sample[0] == '*') return;
    std::string file = slashes(sample);
    if (!isAbsolute(file)) file = folder_ + defaultPath_ + file;
    int channels = 0;
    int first = sampleFor(file, &channels);
    if (first < 0) return;
    const Sample& smp = font_->samples[first];
    const int64_t frames = smp.end - smp.start;

    Zone z;
    int lo = 0, hi = 127, center = 60;
    if (has("key")) {
      int k = key(text("key"));
      if (k >= 0) lo = hi = center = k;
    }
    if (has("lokey") && key(text("lokey")) >= 0) lo = key(text("lokey"));
    if (has("hikey") && key(text("hikey")) >= 0) hi = key(text("hikey"));
    if (has("pitch_keycenter") && key(text("pitch_keycenter")) >= 0) center = key(text("pitch_keycenter"));
    z.keyLo = static_cast<uint8_t>(lo);
    z.keyHi = static_cast<uint8_t>(hi);
    z.velLo = static_cast<uint8_t>(clamp16(num("lovel", 0), 0, 127));
    z.velHi = static_cast<uint8_t>(clamp16(num("hivel", 127), 0, 127));
    if (z.keyLo > z.keyHi || z.velLo > z.velHi) return;
    z.set(GEN_OVERRIDING_ROOT_KEY, static_cast<int16_t>(center));

    double cents = num("tune", 0) + 100 * num("transpose", 0);
    int coarse = static_cast<int>(clampWhole(cents / 100, -1000, 1000));
    z.set(GEN_COARSE_TUNE, clamp16(coarse, -120, 120));
    z.set(GEN_FINE_TUNE, clamp16(cents - 100.0 * coarse, -99, 99));
    if (has("pitch_keytrack")) z.set(GEN_SCALE_TUNING, clamp16(num("pitch_keytrack", 100), 0, 1200));

    double att = -10 * num("volume", 0);
    double amp = num("amplitude", 100);
    att += amp <= 0 ? 1440 : -200 * log10d(amp / 100);
    z.set(GEN_INITIAL_ATTENUATION, clamp16(att, 0, 1440));

    // Loop mode: a sample with its own loop loops unless told otherwise.
    int mode = wavLoops_[first] || has("loop_start") || has("loopstart") ? LOOP_CONTINUOUS : LOOP_NONE;
    std::string lm = has("loop_mode") ? text("loop_mode") : text("loopmode");
    if (lm == "no_loop") mode = LOOP_NONE;
    else if (lm == "one_shot") mode = LOOP_ONE_SHOT;
    else if (lm == "loop_continuous") mode = LOOP_CONTINUOUS;
    else if (lm == "loop_sustain") mode = LOOP_UNTIL_RELEASE;
    z.set(GEN_SAMPLE_MODES, static_cast<int16_t>(mode));

    int64_t offset = clampWhole(num("offset", 0), -1, frames);
    if (offset > 0 && offset < frames) setOffset(&z, GEN_START_ADDRS_OFFSET, GEN_START_ADDRS_COARSE_OFFSET, offset);
    if (has("end")) {
      int64_t end = clampWhole(num("end", static_cast<double>(frames - 1)), -1, frames);
      if (end < 0) return;  // end=-1 silences a region
      if (end + 1 < frames) setOffset(&z, GEN_END_ADDRS_OFFSET, GEN_END_ADDRS_COARSE_OFFSET, end + 1 - frames);
    }
    double ls = num("loop_start", num("loopstart", -1)), le = num("loop_end", num("loopend", -1));
    if (ls >= 0 && ls < frames)
      setOffset(&z, GEN_STARTLOOP_ADDRS_OFFSET, GEN_STARTLOOP_ADDRS_COARSE_OFFSET,
                static_cast<int64_t>(ls) - (smp.loopStart - smp.start));
    if (le >= 0 && le < frames)
      setOffset(&z, GEN_ENDLOOP_ADDRS_OFFSET, GEN_ENDLOOP_ADDRS_COARSE_OFFSET,
                static_cast<int64_t>(le) + 1 - (smp.loopEnd - smp.start));

    if (has("ampeg_delay")) z.set(GEN_DELAY_VOL_ENV, secondsToTimecents(num("ampeg_delay", 0)));
    z.set(GEN_ATTACK_VOL_ENV, secondsToTimecents(num("ampeg_attack", 0)));
    if (has("ampeg_hold")) z.set(GEN_HOLD_VOL_ENV, secondsToTimecents(num("ampeg_hold", 0)));
    if (has("ampeg_decay")) z.set(GEN_DECAY_VOL_ENV, secondsToTimecents(num("ampeg_decay", 0)));
    double sustain = num("ampeg_sustain", 100);
    z.set(GEN_SUSTAIN_VOL_ENV, sustain <= 0 ? 1440 : clamp16(-200 * log10d(sustain / 100), 0, 1440));
    z.set(GEN_RELEASE_VOL_ENV, secondsToTimecents(num("ampeg_release", 0.001)));

    if (has("amp_veltrack"))
      z.mods.push_back({0x0502, GEN_INITIAL_ATTENUATION, clamp16(960 * num("amp_veltrack", 100) / 100, -960, 960), 0, 0});

    std::string filter = has("fil_type") ? text("fil_type") : "lpf_2p";
    if (has("cutoff") && (filter == "lpf_2p" || filter == "lpf_1p")) {
      double hz = num("cutoff", 20000);
      if (hz > 0) z.set(GEN_INITIAL_FILTER_FC, clamp16(1200 * log2d(hz / 8.17579891564), 1500, 13500));
      z.set(GEN_INITIAL_FILTER_Q, clamp16(10 * num("resonance", 0), 0, 960));
    }

    if (has("group")) z.set(GEN_EXCLUSIVE_CLASS, clamp16(num("group", 0), -32768, 32767));
    z.offBy = has("off_by") ? static_cast<int32_t>(clampWhole(num("off_by", 0), INT32_MIN, INT32_MAX)) : 0;

    double pan = num("pan", 0) * 5;
    if (channels == 2) {
      Zone right = z;
      z.set(GEN_PAN, clamp16(-500 + pan, -500, 500));
      z.link = first;
      right.set(GEN_PAN, clamp16(500 + pan, -500, 500));
      right.link = first + 1;
      inst->zones.push_back(std::move(z));
      inst->zones.push_back(std::move(right));
    } else {
      z.set(GEN_PAN, clamp16(pan, -500, 500));
      z.link = first;
      inst->zones.push_back(std::move(z));
    }
  }

  std::string path_;
  const FileReader& read_;
  std::string folder_;
  std::shared_ptr<SoundFont> font_;
  Level level_ = NONE;
  LevelOpcodes global_, master_, group_;
  Opcodes region_;
  std::vector<RegionOpcodes> regions_;
  std::string defaultPath_;
  int noteOffset_ = 0, octaveOffset_ = 0;
  std::unordered_map<std::string, std::string> defines_;
  std::map<std::string, std::pair<int, int>> cache_;
  std::map<int, bool> wavLoops_;
  std::string firstError_;
  // What stops the whole instrument: too much text or substitution.
  std::string fatal_;
  size_t textRead_ = 0;
  size_t expansionWork_ = 0;
  static constexpr int INCLUDE_LIMIT = 256;
  // Silent frames after each sample, room for the interpolation to run past
  // its end.
  static constexpr size_t SAMPLE_PAD = 46;
  int includes_ = 0;
};

}  // namespace

int parseSfzNote(const std::string& text) {
  if (text.empty()) return -1;
  if (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-') {
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (*end != 0 || v < 0 || v > 127) return -1;
    return static_cast<int>(v);
  }
  static const int STEPS[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
  char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  if (letter < 'a' || letter > 'g') return -1;
  int note = STEPS[letter - 'a'];
  size_t i = 1;
  if (i < text.size() && text[i] == '#') ++note, ++i;
  else if (i < text.size() && text[i] == 'b') --note, ++i;
  if (i >= text.size()) return -1;
  char* end = nullptr;
  long octave = std::strtol(text.c_str() + i, &end, 10);
  if (*end != 0 || end == text.c_str() + i) return -1;
  long key = (octave + 1) * 12 + note;
  return key < 0 || key > 127 ? -1 : static_cast<int>(key);
}

SoundFontPtr loadSfzFont(const std::string& sfzPath, const FileReader& read, std::string* error) {
  try {
    Parser parser(normalPath(sfzPath), read);
    return parser.run(error);
  } catch (const std::bad_alloc&) {
    if (error) *error = "memory is short for " + sfzPath;
    return nullptr;
  }
}

}  // namespace zelvo::synth
