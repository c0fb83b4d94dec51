// Array allocation.
#include "vec.h"

FtArray ft_alloc(int n, int m, int k) {
  FtArray a;
  a.n_ = n;
  a.m_ = m;
  a.k_ = k;
  // Negative sizes count as zero, giving empty storage while n(), m() and k() keep the values
  // passed.
  const std::size_t nn = n > 0 ? static_cast<std::size_t>(n) : 0;
  const std::size_t mm = m > 0 ? static_cast<std::size_t>(m) : 0;
  const std::size_t kk = k > 0 ? static_cast<std::size_t>(k) : 0;
  a.block_.assign(nn * mm * kk, 0.0f);
  a.cells_.resize(nn * mm);
  a.rows_.resize(nn);
  // Pointers are set only after both vectors are sized, so no later resize moves them; with m=3
  // and k=4, cell (1,2) starts at float 20.
  for (std::size_t i = 0; i < nn; ++i) {
    a.rows_[i] = a.cells_.data() + i * mm;
    for (std::size_t j = 0; j < mm; ++j) a.cells_[i * mm + j] = a.block_.data() + (i * mm + j) * kk;
  }
  return a;
}
