/* ISA-L's unaligned.h names byte swaps for Linux, the BSDs, macOS and 64-bit Windows only; on
 * 32-bit mingw they are the compiler's own. Included before each of ISA-L's C files there. */
#define isal_bswap16(x) __builtin_bswap16(x)
#define isal_bswap32(x) __builtin_bswap32(x)
#define isal_bswap64(x) __builtin_bswap64(x)
