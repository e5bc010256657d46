// The text form of a scenario (see scenario.h).
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "scenario.h"

namespace dvr::sim {
namespace {

// The words are views into `line`, not copies, so they live only as long as its text. ParseLine
// relies on this to find where a wave path starts. '\r' counts as a blank, so files with CRLF line
// ends parse alike.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

// The whole word must be used up: "12x" fails although from_chars would accept its first two
// digits. A number too large for long long fails through `ec`.
bool ParseInt(std::string_view w, long long* out) {
  if (w.empty()) return false;
  auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), *out);
  return ec == std::errc() && p == w.data() + w.size();
}

// from_chars also accepts "inf" and "nan"; the isfinite test turns them away, so callers can
// compare ranges without thinking of NaN.
bool ParseDouble(std::string_view w, double* out) {
  if (w.empty()) return false;
  auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), *out);
  return ec == std::errc() && p == w.data() + w.size() && std::isfinite(*out);
}

// "1500", "1500ms" or "1.5s"; never negative.
bool ParseTime(std::string_view w, int64_t* ms) {
  double scale = 1;
  // "ms" has to be tried before "s", since it ends in the same letter: "1500ms" would otherwise
  // become "1500m" and fail. "1.5s" leaves 1.5 with scale 1000, giving 1500.
  if (w.size() > 2 && w.substr(w.size() - 2) == "ms") {
    w.remove_suffix(2);
  } else if (w.size() > 1 && w.back() == 's') {
    w.remove_suffix(1);
    scale = 1000;
  }
  double v;
  // The upper limit lies below 2^53, where a double still holds each whole millisecond exactly,
  // and far inside the range of int64_t, so the rounding cannot overflow.
  if (!ParseDouble(w, &v) || v < 0 || v * scale > 9.0e15) return false;
  *ms = static_cast<int64_t>(std::llround(v * scale));
  return true;
}

bool ParseIndex(std::string_view w, int max, int* out) {
  long long v;
  if (!ParseInt(w, &v) || v < 1 || v > max) return false;
  *out = static_cast<int>(v);
  return true;
}

bool ValidFaultName(std::string_view n) {
  if (n.empty() || n.size() > 64) return false;
  for (char c : n) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
                    c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Statements take effect as they are read. When a line fails, those before it stay in the scenario
// and those after it are not looked at.
Status Scenario::Parse(std::string_view text) {
  int number = 0;
  while (!text.empty()) {
    // Blank and comment lines count too, so the number matches what an editor shows.
    ++number;
    const size_t nl = text.find('\n');
    // Without a final newline `nl` is npos, and substr then takes all that is left.
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // The comment is cut before the line is split into words, so a '#' inside a wave path ends the
    // path as well.
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
      line = line.substr(0, hash);
    }
    Status s = ParseLine(line);
    if (!s.ok()) return Status::Error("scenario line " + std::to_string(number) + ": " + s.message());
  }
  return Status::Ok();
}

// Must be called without mu_ held, because the setters it ends in lock it themselves. Each branch
// checks the word count before it indexes `w`.
Status Scenario::ParseLine(std::string_view line) {
  const std::vector<std::string_view> w = Words(line);
  if (w.empty()) return Status::Ok();
  auto bad = [](std::string what) { return Status::Error(std::move(what)); };

  if (w[0] == "at") {
    int64_t at;
    if (w.size() < 2 || !ParseTime(w[1], &at)) return bad("expected a time after 'at'");
    if (w.size() < 4) return bad("incomplete event");
    if (w[2] == "camera") {
      int cam;
      if (!ParseIndex(w[3], kScenarioCameras, &cam)) return bad("camera must be 1-16");
      if (w.size() == 6 && w[4] == "signal" && (w[5] == "lost" || w[5] == "present")) {
        SetSignal(cam, at, w[5] == "present");
        return Status::Ok();
      }
      if (w.size() == 6 && w[4] == "motion" && w[5] == "off") {
        SetMotion(cam, at, std::nullopt);
        return Status::Ok();
      }
      // "motion off" has six words and was handled above; a rectangle needs nine. "motion 1 2 3"
      // makes eight and falls through to the usage message.
      if (w.size() == 9 && w[4] == "motion") {
        long long v[4];
        for (int i = 0; i < 4; ++i) {
          // The limit makes the casts to int below lossless and keeps x + w at 16384 or less. It
          // is not a check against the picture's real size.
          if (!ParseInt(w[5 + i], &v[i]) || v[i] < 0 || v[i] > 8192) {
            return bad("motion rectangle needs four numbers 0-8192");
          }
        }
        if (v[2] == 0 || v[3] == 0) return bad("motion rectangle is empty");
        SetMotion(cam, at,
                  Rect{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                       static_cast<int>(v[3])});
        return Status::Ok();
      }
      return bad("expected 'signal lost|present', 'motion x y w h' or 'motion off'");
    }
    if (w[2] == "sensor") {
      int in;
      if (!ParseIndex(w[3], kScenarioSensors, &in)) return bad("sensor must be 1-16");
      if (w.size() == 5 && (w[4] == "high" || w[4] == "low")) {
        SetSensor(in, at, w[4] == "high");
        return Status::Ok();
      }
      return bad("expected 'high' or 'low'");
    }
    return bad("unknown event '" + std::string(w[2]) + "'");
  }

  if (w[0] == "audio") {
    int ch;
    if (w.size() < 3 || !ParseIndex(w[1], kScenarioAudioChannels, &ch)) {
      return bad("audio channel must be 1-16");
    }
    // Filled locally and stored only at the end, so a bad number leaves the channel's earlier
    // source in place.
    AudioSource src;
    // Word counts are exact except for "wave": "silence now" matches no branch and gets the usage
    // message.
    if (w[2] == "silence" && w.size() == 3) {
      src.kind = AudioSource::Kind::kSilence;
    } else if (w[2] == "tone" && w.size() == 5) {
      src.kind = AudioSource::Kind::kTone;
      if (!ParseDouble(w[3], &src.tone_hz) || src.tone_hz <= 0 || src.tone_hz > 100000) {
        return bad("tone frequency must be above 0 and at most 100000 Hz");
      }
      if (!ParseDouble(w[4], &src.amplitude) || src.amplitude < 0 || src.amplitude > 1) {
        return bad("amplitude must be 0-1");
      }
    } else if (w[2] == "noise" && w.size() == 4) {
      src.kind = AudioSource::Kind::kNoise;
      if (!ParseDouble(w[3], &src.amplitude) || src.amplitude < 0 || src.amplitude > 1) {
        return bad("amplitude must be 0-1");
      }
    } else if (w[2] == "wave" && w.size() >= 4) {
      // The path is the rest of the line, so it may hold spaces.
      src.kind = AudioSource::Kind::kWave;
      // Both pointers lie in the same text, so their difference is the path's offset. Taking the
      // rest of the line, not joined words, keeps runs of inner blanks; only trailing ones are
      // trimmed.
      const size_t start = static_cast<size_t>(w[3].data() - line.data());
      std::string_view rest = line.substr(start);
      while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) {
        rest.remove_suffix(1);
      }
      src.wave_path = std::string(rest);
    } else {
      return bad("expected 'tone <hz> <amplitude>', 'noise <amplitude>', 'wave <path>' or 'silence'");
    }
    SetAudio(ch, std::move(src));
    return Status::Ok();
  }

  if (w[0] == "fault") {
    if (w.size() < 3 || w.size() > 4) return bad("expected 'fault <name> <from> [<until>]'");
    if (!ValidFaultName(w[1])) return bad("bad fault name '" + std::string(w[1]) + "'");
    // Without a fourth word the end stays at the largest time, which FaultActive treats as
    // open-ended.
    int64_t from, until = std::numeric_limits<int64_t>::max();
    if (!ParseTime(w[2], &from)) return bad("bad fault start time");
    // An end equal to the start is refused too, since the half-open window would be empty.
    if (w.size() == 4 && (!ParseTime(w[3], &until) || until <= from)) {
      return bad("fault end must be a time after its start");
    }
    AddFault(std::string(w[1]), from, until);
    return Status::Ok();
  }

  return bad("unknown statement '" + std::string(w[0]) + "'");
}

}  // namespace dvr::sim
