// Prescription (readrx.cpp).  prescription_from_header computes it from the
// raw header bytes (the series and MR image records at their positions);
// print_prescription prints its report (normal and Start/End table);
// rx_corners is the Start/End table of six values.
#pragma once

#include <string>
#include <vector>

#include "params.h"

Prescription prescription_from_header(const std::vector<unsigned char>& header);
void print_prescription(const Prescription& p);
std::string rx_corners(const float* values);
