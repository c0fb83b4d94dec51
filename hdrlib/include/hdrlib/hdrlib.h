// Everything of the header library.
#pragma once

#include "hdrlib/registry.h"
#include "hdrlib/ftype.h"
#include "hdrlib/subsec.h"
#include "hdrlib/fieldtable.h"
#include "hdrlib/layouts.h"
#include "hdrlib/sections.h"
#if __has_include("hdrlib/rawhdr.h")
#include "hdrlib/rawhdr.h"
#endif
#if __has_include("hdrlib/imghdr.h")
#include "hdrlib/imghdr.h"
#endif
#if __has_include("hdrlib/img.h")
#include "hdrlib/img.h"
#endif
