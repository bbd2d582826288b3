/* The loader runs packed relative relocations (DT_RELR) only in a program
 * that needs libc's GLIBC_ABI_DT_RELR version. lld 14 packs them without
 * noting that need; a reference to the version's own symbol notes it. */
__asm__(".symver glibc_abi_dt_relr, GLIBC_ABI_DT_RELR@GLIBC_ABI_DT_RELR");
extern const char glibc_abi_dt_relr[];
__attribute__((used, retain)) static const void* const relr_version_ref = glibc_abi_dt_relr;
