// The array type of the EPI and spin-warp work matrices (vec.cpp).
#pragma once

#include <cstddef>
#include <vector>

// n x m cells of k floats in one contiguous block, row order: cell (i, j)
// starts at float (i*m + j)*k, so a[i][j][c] is float (i*m + j)*k + c.
// Move-only: the row and cell pointers point into the block it owns.
class FtArray {
 public:
  FtArray() = default;
  FtArray(const FtArray&) = delete;
  FtArray& operator=(const FtArray&) = delete;
  FtArray(FtArray&&) = default;
  FtArray& operator=(FtArray&&) = default;

  float** operator[](std::size_t i) const { return rows_[i]; }
  float* data() { return block_.data(); }
  const float* data() const { return block_.data(); }
  int n() const { return n_; }
  int m() const { return m_; }
  int k() const { return k_; }

 private:
  friend FtArray ft_alloc(int n, int m, int k);
  int n_ = 0, m_ = 0, k_ = 0;
  std::vector<float> block_;
  std::vector<float*> cells_;
  std::vector<float**> rows_;
};

// Allocates an n x m x k FtArray (contents zero).
FtArray ft_alloc(int n, int m, int k);
