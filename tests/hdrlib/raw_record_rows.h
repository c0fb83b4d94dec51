// Test support for the raw header records (RDB header, prescan header): one
// value maker per field kind, and a row macro that turns each row of a
// record's .def table into a case that can write a distinct value through the
// field's setter, give the bytes that value must leave in the section, and
// check what the field's getter returns.
#pragma once

#include "hdrlib/hdrlib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace rawrec {

inline constexpr int kRawRevs[] = {0, 2, 4, 5, 8, 10, 12, 14};

// Bytes for value number `seed`: every byte position gets another value (53 is
// odd), so no value reads the same in both byte orders.
inline void pattern(uint32_t seed, unsigned char* b, int n) {
    for (int k = 0; k < n; ++k) b[k] = static_cast<unsigned char>(seed * 29u + k * 53u + 7u);
}

template <class T>
T scalarValue(uint32_t seed) {
    unsigned char b[sizeof(T)];
    pattern(seed, b, sizeof(T));
    if constexpr (std::is_floating_point_v<T>) b[sizeof(T) - 1] = 0x40 | (b[sizeof(T) - 1] & 0x1f);  // finite
    T v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// The section bytes of a number: host order (little-endian), reversed for
// big-endian data.
template <class T>
std::string numberBytes(T v, bool swap) {
    std::string s(sizeof(T), '\0');
    std::memcpy(s.data(), &v, sizeof v);
    if (swap) std::reverse(s.begin(), s.end());
    return s;
}

template <class T>
bool sameBits(T a, T b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

template <class T>
struct Scalar {
    template <class H, class Set>
    static int write(H& h, Set set, uint32_t seed, int) {
        T v = scalarValue<T>(seed);
        return set(h, &v);
    }
    static std::string encode(uint32_t seed, int, bool swap) { return numberBytes(scalarValue<T>(seed), swap); }
    static bool same(T got, uint32_t seed, int) { return sameBits(got, scalarValue<T>(seed)); }
    static bool failed(T got) { return got == static_cast<T>(-1); }
};

// The write of a kind whose whole value Kind::value(seed, len) makes.
template <class Kind>
struct WritesValue {
    template <class H, class Set>
    static int write(H& h, Set set, uint32_t seed, int len) {
        return set(h, Kind::value(seed, len));
    }
};

template <class T>
struct Array : WritesValue<Array<T>> {
    static std::vector<T> value(uint32_t seed, int len) {
        std::vector<T> v(len / sizeof(T));
        for (size_t i = 0; i < v.size(); ++i) v[i] = scalarValue<T>(seed * 131u + i);
        return v;
    }
    static std::string encode(uint32_t seed, int len, bool swap) {
        std::string s;
        for (T x : value(seed, len)) s += numberBytes(x, swap);
        return s;
    }
    static bool same(const std::vector<T>& got, uint32_t seed, int len) {
        auto want = value(seed, len);
        return got.size() == want.size() &&
               std::equal(got.begin(), got.end(), want.begin(), sameBits<T>);
    }
    static bool failed(const std::vector<T>& got) { return got.size() == 1 && got[0] == static_cast<T>(-1); }
};

struct Text : WritesValue<Text> {
    static std::string value(uint32_t seed, int len) {
        std::vector<unsigned char> b(len);
        pattern(seed, b.data(), len);
        return std::string(b.begin(), b.end());
    }
    static std::string encode(uint32_t seed, int len, bool) { return value(seed, len); }
    static bool same(const std::string& got, uint32_t seed, int len) { return got == value(seed, len); }
    static bool failed(const std::string& got) { return got == kNotDefinedStr; }
};

struct ChanTab : WritesValue<ChanTab> {
    static std::vector<ChannelTableEntry> value(uint32_t seed, int len) {
        std::vector<ChannelTableEntry> v(len / 236);
        for (size_t i = 0; i < v.size(); ++i) {
            uint32_t s = seed * 7u + i * 1000u;
            ChannelTableEntry& e = v[i];
            std::memcpy(e.logicalCoilName, Text::value(s, 128).data(), 128);
            std::memcpy(e.clinicalCoilName, Text::value(s + 1, 32).data(), 32);
            e.coilParamUid = scalarValue<uint32_t>(s + 2);
            e.coilConnector = scalarValue<int32_t>(s + 3);
            e.activeConfig = scalarValue<uint32_t>(s + 4);
            for (int k = 0; k < 32; ++k) e.channelMap[k] = scalarValue<int16_t>(s + 5 + k);
        }
        return v;
    }
    static std::string encode(uint32_t seed, int len, bool swap) {
        std::string s;
        for (const ChannelTableEntry& e : value(seed, len)) {
            s.append(e.logicalCoilName, 128);
            s.append(e.clinicalCoilName, 32);
            s += numberBytes(e.coilParamUid, swap);
            s += numberBytes(e.coilConnector, swap);
            s += numberBytes(e.activeConfig, swap);
            for (int16_t m : e.channelMap) s += numberBytes(m, swap);
        }
        return s;
    }
    static bool same(const std::vector<ChannelTableEntry>& got, uint32_t seed, int len) {
        auto want = value(seed, len);
        if (got.size() != want.size()) return false;
        for (size_t i = 0; i < got.size(); ++i) {
            const ChannelTableEntry& a = got[i];
            const ChannelTableEntry& b = want[i];
            if (std::memcmp(a.logicalCoilName, b.logicalCoilName, 128) != 0 ||
                std::memcmp(a.clinicalCoilName, b.clinicalCoilName, 32) != 0 || a.coilParamUid != b.coilParamUid ||
                a.coilConnector != b.coilConnector || a.activeConfig != b.activeConfig ||
                !std::equal(a.channelMap, a.channelMap + 32, b.channelMap))
                return false;
        }
        return true;
    }
    static bool failed(const std::vector<ChannelTableEntry>& got) { return got.empty(); }
};

// A field stored narrow (Narrow) in some revisions and wide (Wide) in the
// others, read as Wide.  The narrow value has its top bit set, so a widening
// of the wrong kind would show: an unsigned narrow field must read with zero
// high bits, a signed one with its sign.
template <class Narrow, class Wide>
struct Widened {
    static constexpr int kNarrowLen = sizeof(Narrow);
    static Narrow narrow(uint32_t seed) {
        using U = std::make_unsigned_t<Narrow>;
        return static_cast<Narrow>(scalarValue<U>(seed) | (U{1} << (8 * sizeof(U) - 1)));
    }
    template <class H, class Set>
    static int write(H& h, Set set, uint32_t seed, int len) {
        if (len == kNarrowLen) {
            Narrow v = narrow(seed);
            return set(h, &v);
        }
        Wide v = scalarValue<Wide>(seed);
        return set(h, &v);
    }
    static std::string encode(uint32_t seed, int len, bool swap) {
        return len == kNarrowLen ? numberBytes(narrow(seed), swap) : numberBytes(scalarValue<Wide>(seed), swap);
    }
    static bool same(Wide got, uint32_t seed, int len) {
        return got == (len == kNarrowLen ? static_cast<Wide>(narrow(seed)) : scalarValue<Wide>(seed));
    }
    static bool failed(Wide got) { return got == -1; }
};

// 4 bytes wide (uint32, read widened with zero high bits) or 8 (int64).
using Wide32to64 = Widened<uint32_t, int64_t>;
// 2 bytes wide (int16, read widened with its sign: the narrow value is
// negative) or 4 (int32).
using Wide16to32 = Widened<int16_t, int32_t>;

using K_i16 = Scalar<int16_t>;
using K_u16 = Scalar<uint16_t>;
using K_i32 = Scalar<int32_t>;
using K_u32 = Scalar<uint32_t>;
using K_i64 = Scalar<int64_t>;
using K_f32 = Scalar<float>;
using K_f64 = Scalar<double>;
using K_f32a = Array<float>;
using K_f64a = Array<double>;
using K_i16a = Array<int16_t>;
using K_u16a = Array<uint16_t>;
using K_text = Text;
using K_chantab = ChanTab;
using K_w32_64_gt13 = Wide32to64;
using K_w16_32_gt13 = Wide16to32;

// One row of a record table as a test case. `len` is the field's size in the
// section's revision, as its locator gives it.
template <class H>
struct RowCase {
    const char* name;
    FieldLocator loc;
    int rowSize;
    int (*write)(H&, uint32_t seed, int len);
    std::string (*encode)(uint32_t seed, int len, bool swap);
    bool (*readsBack)(H&, uint32_t seed, int len);
    bool (*readsFailure)(H&);
};


inline int sectionSize(int key, int rev) { return lookup(SubSecSz[key], rev); }

// A byte pattern that no setter writes by accident.
inline std::string background(int size) {
    std::string s(size, '\0');
    for (int i = 0; i < size; ++i) s[i] = static_cast<char>(i * 7 + 0x5a);
    return s;
}

// The name of the first field (in row order) whose bytes cover `pos`.
template <class H>
std::string fieldAt(const std::vector<RowCase<H>>& rows, int rev, size_t pos) {
    for (const auto& row : rows) {
        auto r = row.loc(&rev);
        if (r[0] >= 0 && pos >= size_t(r[0]) && pos < size_t(r[0]) + size_t(r[1])) return row.name;
    }
    return "no field";
}

// Writes a distinct value into every field of a section of revision `rev` and
// byte order `order` through the setters, checks that the section's bytes are
// exactly the background with each written value laid over it (so no setter
// touched a byte outside its own field, and every number was swapped element by
// element for big-endian data), then reads every field back through its getter.
// Fields the revision lacks, or that lie outside an empty record, must refuse
// the write and read as their failure value.
template <class H>
void roundTrip(const std::vector<RowCase<H>>& rows, int key, int rev, int order) {
    SCOPED_TRACE("revision " + std::to_string(rev) + ", byte order " + std::to_string(order));
    const int size = sectionSize(key, rev);
    ASSERT_GE(size, 0);
    const std::string bg = background(size);
    H h(bg, &rev, &order);
    ASSERT_EQ(h.version, rev);
    std::string want = bg;

    struct Placed { bool fits; int off, len; };
    std::vector<Placed> placed;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto r = rows[i].loc(&rev);
        Placed p{r[0] >= 0 && r[1] > 0 && r[0] + r[1] <= size, r[0], r[0] >= 0 ? r[1] : rows[i].rowSize};
        placed.push_back(p);
        const uint32_t seed = static_cast<uint32_t>(i * 3 + 1);
        const int rc = rows[i].write(h, seed, p.len);
        if (p.fits) {
            EXPECT_EQ(rc, 0) << rows[i].name;
            want.replace(p.off, p.len, rows[i].encode(seed, p.len, order == 0));
        } else {
            EXPECT_EQ(rc, -1) << rows[i].name;
        }
    }
    const std::string& got = h.bytes();
    ASSERT_EQ(got.size(), want.size());
    auto diff = std::mismatch(got.begin(), got.end(), want.begin());
    EXPECT_TRUE(diff.first == got.end())
        << "first wrong byte at " << (diff.first - got.begin()) << " in "
        << fieldAt(rows, rev, diff.first - got.begin());

    for (size_t i = 0; i < rows.size(); ++i) {
        const Placed& p = placed[i];
        if (!p.fits) {
            EXPECT_TRUE(rows[i].readsFailure(h)) << rows[i].name;
            continue;
        }
        // A field whose bytes a later field shares reads that field's value.
        bool shared = false;
        for (size_t j = i + 1; j < rows.size(); ++j)
            shared = shared || (placed[j].fits && placed[j].off < p.off + p.len && p.off < placed[j].off + placed[j].len);
        if (!shared) {
            EXPECT_TRUE(rows[i].readsBack(h, static_cast<uint32_t>(i * 3 + 1), p.len)) << rows[i].name;
        }
    }
}

// Checks a record's field table in every raw revision through its locators:
// the count of fields present, every field inside the record, the fields
// covering the record without gap or overlap (except the pairs in `shared` up
// to revision `sharedUpTo`),
// `tail` from the end of the last field to the end of the record, and no
// field absent from a revision after one that has it.
inline void checkTable(const std::vector<FieldInfo>& fields, int key, const std::map<int, int>& counts,
                       const std::set<std::pair<std::string, std::string>>& shared, int sharedUpTo) {
    for (int rev : kRawRevs) {
        SCOPED_TRACE("revision " + std::to_string(rev));
        const int size = sectionSize(key, rev);
        struct Place { int off, len; std::string name; };
        std::vector<Place> present;
        std::vector<int> tail;
        for (const FieldInfo& f : fields) {
            auto r = f.loc(&rev);
            ASSERT_GE(r.size(), 2u) << f.name;
            if (std::string(f.name) == "tail") tail = r;
            if (r[0] != -1) present.push_back({r[0], r[1], f.name});
        }
        EXPECT_EQ(int(present.size()), counts.at(rev));
        ASSERT_EQ(tail.size(), 2u);
        if (size == 0) {
            EXPECT_EQ(tail, (std::vector<int>{-1, -1}));
            continue;
        }
        std::sort(present.begin(), present.end(), [](const Place& a, const Place& b) {
            return a.off != b.off ? a.off < b.off : a.name < b.name;
        });
        int end = 0;
        int lastEnd = 0;  // end of the fields before the tail
        for (const Place& p : present) {
            EXPECT_GT(p.len, 0) << p.name;
            EXPECT_LE(p.off + p.len, size) << p.name;
            if (p.name != "tail") lastEnd = std::max(lastEnd, p.off + p.len);
            if (p.off < end) {
                bool allowed = false;
                for (const Place& q : present)
                    allowed = allowed || (rev <= sharedUpTo && q.off < p.off + p.len && p.off < q.off + q.len && q.name != p.name &&
                                          (shared.count({q.name, p.name}) || shared.count({p.name, q.name})));
                EXPECT_TRUE(allowed) << p.name << " at " << p.off << " overlaps the field before it";
            } else {
                EXPECT_EQ(p.off, end) << "gap before " << p.name;
            }
            end = std::max(end, p.off + p.len);
        }
        EXPECT_EQ(end, size);
        EXPECT_EQ(tail[0], lastEnd);
        EXPECT_EQ(tail[0] + tail[1], size);
    }
    const int none = -1;
    for (const FieldInfo& f : fields) {
        EXPECT_EQ(f.loc(&none), (std::vector<int>{-1, -1})) << f.name;
        // A field once present stays present in every later revision.
        bool seen = false;
        for (int rev : kRawRevs) {
            const bool present = f.loc(&rev)[0] != -1;
            EXPECT_TRUE(present || !seen) << f.name << " disappears in revision " << rev;
            seen = seen || present;
        }
    }
}

}  // namespace rawrec

// Expands a .def row into a RowCase<Sec>; `Sec` (the section class) and `Lay`
// (its layout namespace) must name the record where the table is included.
#define RAWREC_ROW(kind, name, Name, size, form, ...)                                                   \
    rawrec::RowCase<Sec>{                                                                                \
        #name, &Lay::name, size,                                                                         \
        [](Sec& h, uint32_t s, int len) {                                                                \
            return rawrec::K_##kind::write(h, [](Sec& x, const auto& v) { return x.set##Name(v); }, s, len); \
        },                                                                                               \
        &rawrec::K_##kind::encode,                                                                       \
        [](Sec& h, uint32_t s, int len) { return rawrec::K_##kind::same(h.name(), s, len); },           \
        [](Sec& h) { return rawrec::K_##kind::failed(h.name()); }},
