// The data types that tovan reconstructs: the reconstruction type that the
// raw header stores (recotype), with what the units ask of each type.  Every
// test of the run's data type goes through this table, so that adding or
// reading a type means reading one place.
#pragma once

#include "params.h"

// The values are those the raw header stores.
enum class DataType : int {
  spiral_2d = 0,
  epi_2d = 1,
  spiral_3d = 2,
  spin_warp = 8,
};

struct DataTypeInfo {
  DataType type;
  const char* name;  // in messages
  bool spiral;       // gridded spiral data, 2D or 3D
  bool three_d;      // reconstructs kz planes rather than the file's slices
};

inline constexpr DataTypeInfo kDataTypes[] = {
    {DataType::spiral_2d, "spiral", true, false},
    {DataType::epi_2d, "EPI", false, false},
    {DataType::spiral_3d, "spiral", true, true},
    {DataType::spin_warp, "spin-warp", false, false},
};

// The run's data type as stored; a value tovan does not handle keeps its
// number and matches no entry of kDataTypes.
inline DataType data_type() { return static_cast<DataType>(recotype); }
inline bool is_type(DataType t) { return data_type() == t; }

// The table's entry of the run's data type; null for a type tovan does not
// handle.
inline const DataTypeInfo* data_type_info() {
  for (const DataTypeInfo& info : kDataTypes)
    if (info.type == data_type()) return &info;
  return nullptr;
}

// Gridded spiral data (2D or 3D).
inline bool is_spiral() {
  const DataTypeInfo* info = data_type_info();
  return info != nullptr && info->spiral;
}
// Spiral 3D data: the run reconstructs kz planes rather than the file's
// slices.
inline bool is_3d() {
  const DataTypeInfo* info = data_type_info();
  return info != nullptr && info->three_d;
}
// Name of the run's data type in messages: "spiral", "EPI" or "spin-warp";
// "spiral" for a type tovan does not handle.
inline const char* data_type_name() {
  const DataTypeInfo* info = data_type_info();
  return info != nullptr ? info->name : "spiral";
}
