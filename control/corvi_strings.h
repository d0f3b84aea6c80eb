/* The control module's string resources, read by the C++ code (corvi_resources.h) and, on
   Windows, by the resource compiler (Corvi.rc): plain macros, so that both can include it. */
#pragma once

#define CORVI_STRING_CONTROL_TYPE "Corvi Control"         /* string 1 */
#define CORVI_STRING_PROP_PAGE_TYPE "Corvi Property Page" /* string 2 */
#define CORVI_STRING_PROP_PAGE_CAPTION "常规"             /* string 200 */
