// The processor's registers and bits, named as in the ARMv7-A Architecture Reference Manual.
// Assembly and C++ both read this file, hence the macros.
#pragma once

// Program status registers.
#define PSR_MODE_MASK 0x1F
#define PSR_MODE_PRIVILEGED 0x03 // User is the only mode with both of these bits clear
#define PSR_MODE_SVC 0x13
#define PSR_MODE_HYP 0x1A
#define PSR_F (1 << 6)
#define PSR_I (1 << 7)
#define PSR_A (1 << 8)

// CP15 registers and operations, each as: opc1, CRn, CRm, opc2.
#define MIDR 0, 0, 0, 0
#define CTR 0, 0, 0, 1
#define MPIDR 0, 0, 0, 5
#define ID_PFR1 0, 0, 1, 1
#define ID_MMFR0 0, 0, 1, 4
#define ID_MMFR1 0, 0, 1, 5
#define SCTLR 0, 1, 0, 0
#define TTBR0 0, 2, 0, 0
#define TTBCR 0, 2, 0, 2
#define DACR 0, 3, 0, 0
#define ICIALLU 0, 7, 5, 0
#define CP15ISB 0, 7, 5, 4
#define BPIALL 0, 7, 5, 6
#define CP15DSB 0, 7, 10, 4 // "drain the write buffer" before ARMv6
#define DCCIMVAC 0, 7, 14, 1
#define DCCISW 0, 7, 14, 2
#define TLBIALL 0, 8, 7, 0

// Whole-cache operations, which ARMv7 dropped.
#define V3_INVALIDATE_CACHE 0, 7, 0, 0
#define INVALIDATE_DCACHE 0, 7, 6, 0
#define INVALIDATE_BOTH_CACHES 0, 7, 7, 0
#define CLEAN_INVALIDATE_DCACHE 0, 7, 14, 0
#define TEST_CLEAN_INVALIDATE_DCACHE 0, 7, 14, 3
#define CLEAN_INVALIDATE_UNIFIED_CACHE 0, 7, 15, 0

// The protection unit of ARMv3 and ARMv4 parts.
#define MPU_DATA_CACHEABLE 0, 2, 0, 0
#define MPU_CODE_CACHEABLE 0, 2, 0, 1
#define MPU_BUFFERABLE 0, 3, 0, 0
#define MPU_DATA_ACCESS 0, 5, 0, 0
#define MPU_CODE_ACCESS 0, 5, 0, 1
#define MPU_DATA_REGION_7 0, 6, 7, 0
#define MPU_CODE_REGION_7 0, 6, 7, 1

// The Virtualization Extensions, and the HYP side of the GIC's system-register interface.
#define VPIDR 4, 0, 0, 0
#define VMPIDR 4, 0, 0, 5
#define HSCTLR 4, 1, 0, 0
#define HCR 4, 1, 1, 0
#define HDCR 4, 1, 1, 1
#define HCPTR 4, 1, 1, 2
#define HSTR 4, 1, 1, 3
#define HVBAR 4, 12, 0, 0
#define ICC_HSRE 4, 12, 9, 5
#define ICH_HCR 4, 12, 11, 0

// SCTLR. HSCTLR has M, C and TE in the same places.
#define SCTLR_M (1 << 0)
#define SCTLR_A (1 << 1)
#define SCTLR_C (1 << 2)
#define SCTLR_W (1 << 3)       // write buffer
#define SCTLR_P (1 << 4)       // 32-bit exception handlers
#define SCTLR_D (1 << 5)       // 32-bit data addresses; before ARMv7
#define SCTLR_CP15BEN (1 << 5) // from ARMv7 on
#define SCTLR_ITD (1 << 7)
#define SCTLR_SED (1 << 8)
#define SCTLR_I (1 << 12)
#define SCTLR_RR (1 << 14)
#define SCTLR_WXN (1 << 19)
#define SCTLR_UWXN (1 << 20)
#define SCTLR_U (1 << 22)
#define SCTLR_TRE (1 << 28)
#define SCTLR_TE (1 << 30)

#define CTR_DMINLINE_SHIFT 16 // ARMv7: log2 of the words in the smallest data line
#define CTR_DMINLINE_WIDTH 4
#define CTR_V4_DLEN_SHIFT 12 // before ARMv7: lines of 8 << DLEN bytes, 1 KiB << DSIZE in all
#define CTR_V4_DLEN_WIDTH 2
#define CTR_V4_DM (1 << 14) // half as large again
#define CTR_V4_DSIZE_SHIFT 18
#define CTR_V4_DSIZE_WIDTH 3

#define ID_PFR1_GIC_MASK 0xF0000000
#define ID_MMFR0_VMSA_MASK 0xF
#define ID_MMFR0_VMSA_LPAE 5
#define ID_MMFR1_L1_HARVARD_MASK (0xF << 16) // non-zero: whole-cache operations exist

#define TTBCR_N_MASK 0x7
#define TTBCR_PD0 (1 << 4)
#define TTBCR_EAE (1 << 31)

#define DACR_ALL_MANAGERS 0xFFFFFFFF
#define DACR_DOMAIN_0_CLIENT 0xFFFFFFFD

#define HDCR_HPMN_MASK 0x1F
#define ICC_HSRE_SRE (1 << 0)
#define ICC_HSRE_ENABLE (1 << 3)

// Sections in the short-descriptor translation table.
#define SECTION_SHIFT 20
#define SECTION_SIZE (1 << SECTION_SHIFT)
#define SECTION_COUNT 4096
#define SECTION_TYPE 0x2
#define SECTION_B (1 << 2)
#define SECTION_C (1 << 3)
#define SECTION_XN (1 << 4)     // ARMv7
#define SECTION_V4_ONE (1 << 4) // the same bit before ARMv7, where it should be one
#define SECTION_AP_FULL (3 << 10)

// Semihosting.
#define SEMIHOSTING_SVC 0x123456
#define SEMIHOSTING_WRITE0 0x04
#define SEMIHOSTING_ENTER_SVC 0x17
#define SEMIHOSTING_EXIT 0x18
#define SEMIHOSTING_APPLICATION_EXIT 0x20026
