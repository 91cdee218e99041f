// Unbounded string functions are compile errors in the installer sources.
#ifndef HFX_COMMON_BANNED_H
#define HFX_COMMON_BANNED_H

#define HFX_BANNED(func) sorry_##func##_is_banned_use_checked_h

#undef strcpy
#define strcpy(x, y) HFX_BANNED(strcpy)
#undef strcat
#define strcat(x, y) HFX_BANNED(strcat)
#undef sprintf
#define sprintf(...) HFX_BANNED(sprintf)
#undef vsprintf
#define vsprintf(...) HFX_BANNED(vsprintf)
#undef gets
#define gets(x) HFX_BANNED(gets)

#endif
