// GS messages and tables used by playback and by the audition windows.
#pragma once

#include <cstdint>

namespace zelvo {

inline constexpr uint8_t GS_RESET[11] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};

// The GS part parameters reached by NRPN MSB 1, in the audition's order.
inline constexpr uint8_t GS_NRPN_LSBS[8] = {0x63, 0x64, 0x66, 0x08, 0x09, 0x0A, 0x20, 0x21};

}  // namespace zelvo
