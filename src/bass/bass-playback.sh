#!/bin/sh
# A played stream reaches the system's output: Wine's ALSA driver is given a
# default device that writes what it plays to a file, the test plays an A
# (MIDI key 69 on a 480 Hz sine font: 807 Hz), and the file must hold it.
# Skips (77) when Wine does not play through ALSA here.
# Arguments: wine-run.sh, Wine prefix, Windows zelvo_bass_tests.exe, work folder.
set -e
wine_run="$1" prefix="$2" windows="$3" work="$4"
mkdir -p "$work"
capture="$work/played.raw"
rm -f "$capture"
cat >"$work/asound.conf" <<CONF
pcm.!default {
  type file
  slave.pcm "null"
  file "$capture"
  format "raw"
}
CONF
ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:$work/asound.conf" ZELVO_BASS_CAPTURE=1 \
  "$wine_run" "$prefix" "$windows" --gtest_filter='BassCalls.PlayedStreamReachesTheOutput'
[ -s "$capture" ] || { echo "nothing reached ALSA (Wine plays through another driver here)"; exit 77; }
python3 - "$capture" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
frames = len(data) // 4
left = struct.unpack('<%dh' % (frames * 2), data[:frames * 4])[0::2]
loud = [i for i, x in enumerate(left) if abs(x) > 200]
if not loud:
    sys.exit('the captured output is silent')
a, b = loud[0], loud[-1]
crossings = sum(1 for i in range(a, b) if left[i] <= 0 < left[i + 1])
hz = crossings / ((b - a) / 48000)
print('captured %.2f s, sound from frame %d, %.1f Hz, peak %d' % (frames / 48000, a, hz, max(map(abs, left))))
if abs(hz - 807.3) > 10:
    sys.exit('expected the note at 807 Hz')
PY
