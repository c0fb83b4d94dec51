// Prescription (readrx.cpp).
#pragma once

#include <string>

void readrx(float* rxv, const std::string& path);
