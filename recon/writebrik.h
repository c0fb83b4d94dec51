// Volume step (writebrik.cpp).
#pragma once

// Version text printed by the usage text and written into the volume notes.
inline constexpr const char* kVersion = "tovan 17.3";

int writebrik();
