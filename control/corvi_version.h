/* The control module's version resource, read by the C++ code (corvi_resources.cpp) and, on
   Windows, by the resource compiler (Corvi.rc): plain macros, so that both can include it. */
#pragma once

#define CORVI_VERSION_NUMBERS 1, 0, 0, 4
#define CORVI_VERSION_TEXT "1.0.0.4"  /* the same, as the version resource shows it */
#define CORVI_VERSION_LANGUAGE 0x0804 /* Chinese (Simplified) */
#define CORVI_VERSION_CODE_PAGE 936
#define CORVI_VERSION_BLOCK "080403a8" /* language and code page, in hex */
#define CORVI_COMPANY_NAME "Corvi"
#define CORVI_FILE_DESCRIPTION "Corvi ActiveX 控件模块"
#define CORVI_INTERNAL_NAME "Corvi"
#define CORVI_PRODUCT_NAME "Corvi ActiveX 控件模块"
#define CORVI_LEGAL_COPYRIGHT "版权所有 (C) Corvi"
#define CORVI_SPECIAL_BUILD ""
#ifdef _WIN32
#define CORVI_FILE_NAME "Corvi.ocx"
#else
#define CORVI_FILE_NAME "libCorvi.so"
#endif
