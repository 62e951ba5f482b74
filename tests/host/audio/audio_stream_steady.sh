#!/usr/bin/env bash
# Runs audio_stream_steady against a PulseAudio server of its own with a null sink (the sink consumes in
# real time like a sound card). Without PulseAudio the test says SKIPPED and ends with 77.
#   audio_stream_steady.sh <audio_stream_steady binary>
set -uo pipefail
command -v pulseaudio >/dev/null || { echo "SKIPPED: pulseaudio missing"; exit 77; }
base=$(mktemp -d)
export XDG_RUNTIME_DIR="$base/runtime" HOME="$base/home"
unset PULSE_SERVER
mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"
pulseaudio --daemonize=yes --exit-idle-time=-1 -n --load="module-null-sink sink_name=morvex_null" \
  --load="module-native-protocol-unix" 2>/dev/null || { rm -rf "$base"; echo "SKIPPED: pulseaudio did not start"; exit 77; }
"$1"
rc=$?
pactl exit 2>/dev/null
rm -rf "$base"
exit $rc
