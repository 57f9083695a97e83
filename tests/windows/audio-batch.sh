#!/bin/sh
# zelvo.exe '*wr' under Wine with our bass.dll, bassmidi.dll and bassenc.dll
# beside it: the zelvo.ini there selects an orchestra file of its SoundFont
# folder, whose line names the General MIDI font by a relative Windows path.
# The native program, given the same folder and settings, has to write the
# same WAVE file byte for byte. For MP3 a Windows stand-in takes LAME's
# place (under Wine a Linux LAME cannot be fed through a pipe): it records
# its arguments and keeps what it is fed, which has to be the same audio.
# Arguments: wine-run.sh, the Wine prefix, zelvo.exe, the folder of the DLLs,
# the native zelvo, a work folder, the encoder stand-in.
set -eu
wine_run="$1" prefix="$2" program="$3" dlls="$4" native="$5" work="$6" encoder="$7"
font="${ZELVO_HOST_SOUNDFONT:-/usr/share/sounds/sf2/TimGM6mb.sf2}"
if [ ! -f "$font" ]; then
  echo "audio-batch.sh: no SoundFont at $font; skipped"
  exit 77
fi
if [ ! -x "$native" ]; then
  echo "audio-batch.sh: no native program at $native; skipped"
  exit 77
fi
fail() { echo "audio-batch.sh: $*" >&2; exit 1; }

rm -rf "$work"
for side in windows native; do
  mkdir -p "$work/$side/fonts/general midi" "$work/$side/songs"
  ln -s "$font" "$work/$side/fonts/general midi/GM.sf2"
  # UTF-16LE with a mark, as the program writes orchestra files.
  { printf '\377\376'; printf '* the General MIDI set\r\ngeneral midi\\GM.sf2 * whole font\r\n' | iconv -t UTF-16LE; } \
    > "$work/$side/fonts/band.sfm"
  # A relative #SF is taken from the program's folder.
  printf '\357\273\277--------[USR]\r\n#SF = fonts\r\n--------[SYS]\r\n#DV = <band\r\n' > "$work/$side/zelvo.ini"
  printf '\357\273\277#A0 x1 o4 c4 d e f g1\r\n#A1 x1 o2 c1 g1\r\n' > "$work/$side/songs/曲 1.zlv"
  printf '\357\273\277*LAME"-b 128 --tt `Night Song`"\r\n#A0 x1 o4 c4 d e f g1\r\n' > "$work/$side/songs/曲 2.zlv"
  printf '\357\273\277*LAME"-b 128 --exit"\r\n#A0 x1 o4 c4 d e f g1\r\n' > "$work/$side/songs/曲 3.zlv"
done
mkdir -p "$work/windows/lame"
cp "$encoder" "$work/windows/lame/lame.exe"
printf '#LM = lame\r\n' >> "$work/windows/zelvo.ini"
cp "$program" "$work/windows/zelvo.exe"
for dll in bass bassmidi bassenc; do cp "$dlls/$dll.dll" "$work/windows/"; done
cp "$native" "$work/native/zelvo"

score="Z:$(printf '%s' "$work/windows/songs/曲 1.zlv" | tr / '\\')"
"$wine_run" "$prefix" "$work/windows/zelvo.exe" '*wr' "$score"
TMPDIR="$work/native" XDG_CONFIG_HOME="$work/native" "$work/native/zelvo" '*wr' "$work/native/songs/曲 1.zlv"

for side in windows native; do
  if [ -f "$work/$side/zelvo.rep" ]; then
    iconv -f UTF-16LE -t UTF-8 "$work/$side/zelvo.rep" >&2
    fail "$side reported an error"
  fi
  [ -f "$work/$side/songs/曲 1.wav" ] || fail "$side wrote no WAVE file"
done
ls -l "$work/windows/songs" "$work/native/songs"
cmp "$work/windows/songs/曲 1.wav" "$work/native/songs/曲 1.wav" || fail "the WAVE files differ"
[ -z "$(ls "$work/native/"*.mid 2>/dev/null)" ] || fail "the temporary MIDI file was left"
[ -z "$(find "$prefix/drive_c/users" -name 'zelvo_*.mid' 2>/dev/null)" ] || fail "zelvo.exe left its temporary MIDI file"

# MP3: the options follow the files, each one argument.
score="Z:$(printf '%s' "$work/windows/songs/曲 2.zlv" | tr / '\\')"
"$wine_run" "$prefix" "$work/windows/zelvo.exe" '*br' "$score"
[ ! -f "$work/windows/zelvo.rep" ] || { iconv -f UTF-16LE -t UTF-8 "$work/windows/zelvo.rep" >&2; fail "MP3 reported an error"; }
# The encoder writes a new file beside the target, which then takes the
# target's place; the probe kept its arguments beside that file.
args="$(ls "$work/windows/songs/"~zelvo-*.tmp.args 2>/dev/null | head -n 1)"
[ -n "$args" ] || fail "the encoder wrote no new file beside the target"
fresh="$(basename "$args" .args)"
printf -- '-\n%s\n-b\n128\n--tt\nNight Song\n' "$(printf '%s' "$score" | sed "s/曲 2.zlv\$/$fresh/")" > "$work/expected.args"
cmp "$args" "$work/expected.args" || fail "the encoder's arguments are not as expected"
[ ! -e "$work/windows/songs/$fresh" ] || fail "the new file was left beside the target"
TMPDIR="$work/native" XDG_CONFIG_HOME="$work/native" "$work/native/zelvo" '*wr' "$work/native/songs/曲 2.zlv"
data=$(($(stat -c %s "$work/native/songs/曲 2.wav") - 44))
tail -c "$data" "$work/native/songs/曲 2.wav" > "$work/native.pcm"
tail -c "$data" "$work/windows/songs/曲 2.mp3" > "$work/piped.pcm"
cmp "$work/native.pcm" "$work/piped.pcm" || fail "the encoder was fed other audio"
# At most a WAVE header ahead of the samples.
[ $(($(stat -c %s "$work/windows/songs/曲 2.mp3") - data)) -le 44 ] || fail "the encoder was fed more than the song"

# An encoder that quits at once because of the options is blamed on them.
score="Z:$(printf '%s' "$work/windows/songs/曲 3.zlv" | tr / '\\')"
if "$wine_run" "$prefix" "$work/windows/zelvo.exe" '*br' "$score"; then fail "a failed MP3 export ended well"; fi
report="$(iconv -f UTF-16LE -t UTF-8 "$work/windows/zelvo.rep")"
printf '%s\n' "$report"
printf '%s\n' "$report" | grep -q "	LAMEオプションに記述ミスの可能性があります	-b 128 --exit" || fail "no options message"
echo "audio-batch.sh: ok"
