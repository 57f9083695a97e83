#include "synth/sfz_loader.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>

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

class Parser {
 public:
  Parser(const std::string& path, const FileReader& read) : path_(path), read_(read), folder_(folderOf(path)) {}

  SoundFontPtr run(std::string* error) {
    std::vector<uint8_t> bytes;
    if (!read_(path_, &bytes)) {
      if (error) *error = "cannot read " + path_;
      return nullptr;
    }
    font_ = std::make_shared<SoundFont>();
    font_->name = path_;
    parse(std::string(bytes.begin(), bytes.end()), 0);
    endHeader();
    Instrument inst;
    inst.name = path_;
    for (const Opcodes& r : regions_) addRegion(r, &inst);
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

  void endHeader() {
    if (level_ == REGION) {
      Opcodes merged = global_;
      merged.insert(merged.end(), master_.begin(), master_.end());
      merged.insert(merged.end(), group_.begin(), group_.end());
      merged.insert(merged.end(), region_.begin(), region_.end());
      regions_.push_back(std::move(merged));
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
      case GLOBAL: global_.emplace_back(name, value); break;
      case MASTER: master_.emplace_back(name, value); break;
      case GROUP: group_.emplace_back(name, value); break;
      case REGION: region_.emplace_back(name, value); break;
      default: break;
    }
  }

  std::string substitute(std::string s) const {
    for (const auto& [name, value] : defines_) {
      size_t at = 0;
      while ((at = s.find(name, at)) != std::string::npos) {
        s.replace(at, name.size(), value);
        at += value.size();
      }
    }
    return s;
  }

  static bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

  void parse(const std::string& text, int depth) {
    size_t i = 0, n = text.size();
    while (i < n) {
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
      std::vector<uint8_t> bytes;
      if (read_(isAbsolute(file) ? file : folder_ + file, &bytes))
        parse(std::string(bytes.begin(), bytes.end()), depth + 1);
    }
  }

  int key(const std::string& v) const {
    int k = parseSfzNote(v);
    if (k < 0) return -1;
    k += noteOffset_ + 12 * octaveOffset_;
    return k < 0 ? 0 : (k > 127 ? 127 : k);
  }

  // Loads a WAV once; returns the first of its sample indices (one per
  // channel, at most two), or -1.
  int sampleFor(const std::string& file, int* channels) {
    auto it = cache_.find(file);
    if (it != cache_.end()) {
      *channels = it->second.second;
      return it->second.first;
    }
    std::vector<uint8_t> bytes;
    WavData wav;
    std::string error;
    int first = -1;
    *channels = 0;
    if (!read_(file, &bytes)) {
      if (firstError_.empty()) firstError_ = "cannot read " + file;
    } else if (!decodeWav(bytes, &wav, &error) || wav.frames == 0) {
      if (firstError_.empty()) firstError_ = file + ": " + (error.empty() ? "empty" : error);
    } else {
      first = static_cast<int>(font_->samples.size());
      *channels = wav.channels >= 2 ? 2 : 1;
      bool low = false;
      for (int c = 0; c < *channels; ++c)
        for (int32_t v : wav.samples[c]) low = low || (v & 0xFF) != 0;
      for (int c = 0; c < *channels; ++c) {
        Sample s;
        s.name = file;
        s.start = static_cast<uint32_t>(font_->pcm.size());
        s.end = s.start + static_cast<uint32_t>(wav.frames);
        s.sampleRate = wav.sampleRate;
        s.originalPitch = 60;
        s.loopStart = wav.hasLoop ? s.start + wav.loopStart : s.start;
        s.loopEnd = wav.hasLoop ? s.start + wav.loopEnd : s.end;
        if (low && font_->pcmLow.empty()) font_->pcmLow.assign(font_->pcm.size(), 0);
        for (int32_t v : wav.samples[c]) {
          font_->pcm.push_back(static_cast<int16_t>(v >> 8));
          if (!font_->pcmLow.empty()) font_->pcmLow.push_back(static_cast<uint8_t>(v & 0xFF));
        }
        for (int k = 0; k < 46; ++k) {
          font_->pcm.push_back(0);
          if (!font_->pcmLow.empty()) font_->pcmLow.push_back(0);
        }
        font_->samples.push_back(s);
      }
      wavLoops_[first] = wav.hasLoop;
    }
    cache_[file] = {first, *channels};
    return first;
  }

  static void setOffset(Zone* z, int fine, int coarse, int64_t value) {
    int64_t c = value / 32768;
    z->set(fine, static_cast<int16_t>(value - c * 32768));
    z->set(coarse, static_cast<int16_t>(c));
  }

  void addRegion(const Opcodes& ops, Instrument* inst) {
    std::map<std::string, std::string> o;
    for (const auto& [name, value] : ops) o[name] = value;
    auto has = [&](const char* n) { return o.count(n) > 0; };
    auto num = [&](const char* n, double fallback) {
      double v;
      auto it = o.find(n);
      return it != o.end() && parseNumber(it->second, &v) ? v : fallback;
    };
    if (has("trigger") && o["trigger"] != "attack") return;
    if (num("seq_position", 1) > 1 || num("lorand", 0) > 0) return;
    if (!has("sample") || o["sample"].empty() || o["sample"][0] == '*') return;
    std::string file = slashes(o["sample"]);
    if (!isAbsolute(file)) file = folder_ + defaultPath_ + file;
    int channels = 0;
    int first = sampleFor(file, &channels);
    if (first < 0) return;
    const Sample& smp = font_->samples[first];
    const int64_t frames = smp.end - smp.start;

    Zone z;
    int lo = 0, hi = 127, center = 60;
    if (has("key")) {
      int k = key(o["key"]);
      if (k >= 0) lo = hi = center = k;
    }
    if (has("lokey") && key(o["lokey"]) >= 0) lo = key(o["lokey"]);
    if (has("hikey") && key(o["hikey"]) >= 0) hi = key(o["hikey"]);
    if (has("pitch_keycenter") && key(o["pitch_keycenter"]) >= 0) center = key(o["pitch_keycenter"]);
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
    std::string lm = has("loop_mode") ? o["loop_mode"] : (has("loopmode") ? o["loopmode"] : "");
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

    std::string filter = has("fil_type") ? o["fil_type"] : "lpf_2p";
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
  Opcodes global_, master_, group_, region_;
  std::vector<Opcodes> regions_;
  std::string defaultPath_;
  int noteOffset_ = 0, octaveOffset_ = 0;
  std::map<std::string, std::string> defines_;
  std::map<std::string, std::pair<int, int>> cache_;
  std::map<int, bool> wavLoops_;
  std::string firstError_;
  static constexpr int INCLUDE_LIMIT = 256;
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
  Parser parser(sfzPath, read);
  return parser.run(error);
}

}  // namespace zelvo::synth
