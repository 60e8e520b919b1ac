/* The unzip engine library (libunzeng.so / UNZENG.DLL): the records its callers fill and read,
 * and its three entry points. This header is the one definition both the zip component and the
 * engine compile.
 *
 * Conventions
 *  - Records are little-endian. Flags are 32-bit values, -1 for true and 0 for false.
 *  - 32-bit builds: every field is 4 bytes and the offsets are the wire offsets written beside
 *    each field (checked below at compile time).
 *  - 64-bit builds: every field that carries an address, a handle or the caller is
 *    pointer-sized (8 bytes) and the layout is the platform's natural one, also checked below.
 *    Sizes and counts stay 32 bits, except UnzEngCallbackRecord.Arg2, which is pointer-sized
 *    because one action (13) answers with an address in it; it carries a 32-bit value otherwise
 *    and its low 32 bits are read as an unsigned number.
 *  - Strings are zero-terminated byte strings in the system's ANSI code page (UTF-8 on POSIX).
 *  - All entry points use UNZENG_CALL: __stdcall on 32-bit Windows, the C convention elsewhere.
 *  - The engine calls CallbackProc only on the thread that called UnzEngExec, nested inside
 *    that call, one at a time.
 */
#ifndef UNZENG_H
#define UNZENG_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define UNZENG_CALL __stdcall
#else
#define UNZENG_CALL
#endif

#if defined(_WIN32)
#if defined(UNZENG_BUILDING)
#define UNZENG_API __declspec(dllexport)
#else
#define UNZENG_API __declspec(dllimport)
#endif
#else
#define UNZENG_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Version numbers returned by the version entry points. */
#define UNZENG_VERSION 178
#define UNZENG_PRIV_VERSION 17801

/* Results of UnzEngExec below 0. 0 or more is the number of entries extracted (or tested). */
#define UNZENG_ABORTED (-1)      /* an abort request (null record) stopped this extraction */
#define UNZENG_ABORT_SEEN (-2)   /* answer to the abort request itself, while one was running */
#define UNZENG_BUSY (-3)         /* a record arrived while an extraction runs */
#define UNZENG_CANCELLED (-4)    /* a callback returned a value other than 0 and 10106 */
#define UNZENG_NO_MEMORY (-5)    /* out of memory */
#define UNZENG_BAD_RECORD (-6)   /* the record does not make sense (null archive name, ...) */
#define UNZENG_BAD_ARCHIVE (-7)  /* the archive cannot be opened, or its directory is damaged */
#define UNZENG_HANDLER_FAULT (-8) /* a callback returned 10106 (a fault in its handler) */
#define UNZENG_DISK_FULL (-9)    /* the destination ran out of space; nothing half-written left */

/* The callback's return values: go on, stop the run (any value but these two also stops it),
 * or a fault in the host's handler. */
#define UNZENG_CALLBACK_CONTINUE 0
#define UNZENG_CALLBACK_CANCEL 1
#define UNZENG_CALLBACK_FAULT 10106

/* Callback actions (bits 0 to 5 of ActionCode) the engine sends.
 *   0 tick
 *   1 item start: TextArea/TextPtr the name, Arg2 the uncompressed size (low 32 bits)
 *   2 item bytes: Arg2 the bytes just processed
 *   3 end of batch: Arg1 the number of entries extracted (or tested), as UnzEngExec returns
 *     it. Also sent when a full disk ends the run (UnzEngExec then returns UNZENG_DISK_FULL):
 *     Arg1 counts the entries already in place, which stay there
 *   4 message: Arg1 an error code (0 information, else one of UNZENG_ERR_*), TextArea the text
 *   5 batch count: Arg2 the number of entries to process
 *   6 batch size: Arg1 the high and Arg2 the low 32 bits of the total uncompressed size
 *   8 password request: Arg1 bit 0 clear (extraction), Arg2 the requests left after this one.
 *     Answer: Arg1 1 and the password in TextArea, or Arg1 0 for none (then the entry asks no
 *     more); ActionCode 0 asks for no password again during this call
 *   9 checksum mismatch: Arg1 the CRC found, Arg2 the CRC expected. Answer in Arg1: 1 keep the
 *     damaged output under the entry's name (it replaces a file there and counts as
 *     extracted); 0, 2 (no handler) or anything else discard it: a file already there stays,
 *     and the entry is skipped (action 11, skip type 9). Without a callback it is discarded
 *  10 target exists: Arg1 low 16 bits the entry's index, bit 16 set when the file on disk is
 *     older; Arg2 low byte 0 as posted. Answer in Arg2: 1 replace, 0 keep the file on disk
 *  11 entry skipped: Arg1 an error code (0 when the skip is no error), Arg2 the skip type
 *  13 memory block: Arg2 the size wanted. Answer: Arg1 1 for failure, else Arg2 the address
 *  17 extraction name: the name the entry is about to get. Answer: Arg1 1 and a new name in
 *     TextArea, or Arg1 0 to keep it. A new name passes the same path checks as a stored one */
#define UNZENG_ACT_TICK 0
#define UNZENG_ACT_ITEM_START 1
#define UNZENG_ACT_ITEM_BYTES 2
#define UNZENG_ACT_BATCH_END 3
#define UNZENG_ACT_MESSAGE 4
#define UNZENG_ACT_BATCH_COUNT 5
#define UNZENG_ACT_BATCH_SIZE 6
#define UNZENG_ACT_PASSWORD 8
#define UNZENG_ACT_CRC_ERROR 9
#define UNZENG_ACT_OVERWRITE 10
#define UNZENG_ACT_SKIPPED 11
#define UNZENG_ACT_MEMORY_BLOCK 13
#define UNZENG_ACT_EXTRACT_NAME 17

/* The answers the host writes into the record (see the actions above for the field). */
#define UNZENG_ANS_PASSWORD_NONE 0      /* 8, Arg1: no password for this entry */
#define UNZENG_ANS_PASSWORD_GIVEN 1     /* 8, Arg1: a password in TextArea */
#define UNZENG_ANS_PASSWORD_NO_MORE 0   /* 8, ActionCode: ask for no password again */
#define UNZENG_ANS_CRC_DISCARD 0        /* 9, Arg1: discard the damaged output */
#define UNZENG_ANS_CRC_KEEP 1           /* 9, Arg1: keep it under the entry's name */
#define UNZENG_ANS_CRC_NO_HANDLER 2     /* 9, Arg1: the host has no handler (discarded) */
#define UNZENG_ANS_OVERWRITE_KEEP 0     /* 10, Arg2 low byte: keep the file on disk */
#define UNZENG_ANS_OVERWRITE_REPLACE 1  /* 10, Arg2 low byte: replace it */
#define UNZENG_ANS_MEMORY_FAILED 1      /* 13, Arg1: no block (else Arg2 its address) */
#define UNZENG_ANS_NAME_KEPT 0          /* 17, Arg1: keep the name */
#define UNZENG_ANS_NAME_CHANGED 1       /* 17, Arg1: a new name in TextArea */

/* Skip types sent in Arg2 of action 11 (the zip component passes Arg2 - 1 on as its ordinal). */
#define UNZENG_SKIP_NOT_ON_DISK 1      /* freshen: no such file on disk */
#define UNZENG_SKIP_NO_OVERWRITE 2     /* the file exists and was not to be replaced */
#define UNZENG_SKIP_NOT_NEWER 3        /* freshen or update: the file on disk is not older */
#define UNZENG_SKIP_BAD_PASSWORD 4     /* every password tried was wrong */
#define UNZENG_SKIP_NO_PASSWORD 5      /* encrypted and no password was available */
#define UNZENG_SKIP_UNKNOWN_METHOD 6   /* a compression or encryption method not supported */
#define UNZENG_SKIP_UNSAFE_PATH 7      /* absolute, drive letter, ".." or otherwise unusable name */
#define UNZENG_SKIP_UNSAFE_LINK 8      /* a symbolic link whose target leaves the destination */
#define UNZENG_SKIP_CRC_DISCARDED 9    /* checksum mismatch and the host chose to discard */
#define UNZENG_SKIP_DATA_ERROR 10      /* damaged data, size overrun, overlapping entries */
#define UNZENG_SKIP_WRITE_ERROR 11     /* the file or a directory could not be created */
#define UNZENG_SKIP_NO_MEMORY_BLOCK 12 /* memory output: no block, or the entry does not fit */

/* Error codes (Arg1 of actions 4 and 11); they fit in the low byte. */
#define UNZENG_ERR_NONE 0
#define UNZENG_ERR_CRC 1
#define UNZENG_ERR_DATA 2
#define UNZENG_ERR_PASSWORD 3
#define UNZENG_ERR_METHOD 4
#define UNZENG_ERR_PATH 5
#define UNZENG_ERR_WRITE 6
#define UNZENG_ERR_DISK_FULL 7
#define UNZENG_ERR_ARCHIVE 8
#define UNZENG_ERR_MEMORY 10

typedef struct UnzEngCallbackRecord UnzEngCallbackRecord;
typedef int32_t(UNZENG_CALL *UnzEngCallbackProc)(UnzEngCallbackRecord *record);

/* One spec entry: a pattern that selects archive entries by name ("*" and "?" wildcards; ASCII
 * case ignored; "/" and "\" alike; an empty pattern selects nothing). 72 bytes on every build. */
typedef struct UnzEngSpecEntry {
  const char *Spec;                        /* 0 */
  uint8_t Reserved[72 - sizeof(void *)];   /* 4 (8): not read */
} UnzEngSpecEntry;

/* The command record handed to UnzEngExec. The caller owns it and every string it points to;
 * the engine reads it during the call and keeps nothing after it returns. */
typedef struct UnzEngCommandRecord {
  uintptr_t WindowHandle;          /*   0: the host's window, 0 when unattended (not used) */
  void *Caller;                    /*   4: returned unchanged in every callback record */
  int32_t EngineVersion;           /*   8 */
  UnzEngCallbackProc CallbackProc; /*  12: may be null: then every question takes its default */
  int32_t TraceFlag;               /*  16 */
  int32_t ThreadCount;             /*  20: decoding threads; 0: QUORVANE_THREADS, else the
                                            hardware's (at most 8); 1: one, the caller's */
  const char *PasswordPtr;         /*  24: tried first on encrypted entries; may be empty */
  int32_t TestFlag;                /*  28: -1: decompress and check, write nothing */
  int32_t Reserved32;              /*  32 */
  int32_t Reserved36;              /*  36 */
  int32_t Reserved40;              /*  40 */
  int32_t VerboseFlag;             /*  44: -1: a message for each entry */
  int32_t UpdateFlag;              /*  48: -1: only entries newer than the file, or new ones */
  int32_t FreshenFlag;             /*  52: -1: only entries newer than an existing file */
  int32_t DirNamesFlag;            /*  56: -1 keep stored directories, 0 flat into the target */
  int32_t OverwriteFlag;           /*  60: -1 replace existing files, else ask (action 10) */
  int32_t SpecCount;               /*  64: entries in SpecArrayPtr; 0 selects every entry */
  const char *ArchiveNamePtr;      /*  68: a regular file; a pipe or device is refused at once */
  UnzEngSpecEntry *SpecArrayPtr;   /*  72 */
  int32_t Reserved76;              /*  76 */
  int32_t OutputToMemory;          /*  80: -1: the first selected entry goes to OutputBuffer */
  void *OutputBuffer;              /*  84 */
  uint32_t OutputSize;             /*  88 */
  int32_t InputFromMemory;         /*  92: -1: the archive is InputBuffer, not a file */
  const void *InputBuffer;         /*  96 */
  uint32_t InputSize;              /* 100 */
  uint32_t PasswordReqCount;       /* 104: password requests allowed per entry (0: none) */
  const char *ExtractDirPtr;       /* 108: the destination; null: the current directory */
  uint8_t Reserved112[32];         /* 112 */
  int32_t TailConstant;            /* 144: always 7; any other value is refused */
} UnzEngCommandRecord;

/* The callback record, owned by the engine for the length of one callback. The host reads it
 * and writes its answers into it, within TextArea and up to 513 bytes from its start; the
 * record has room for that on every build. TextPtr, CommentArea and DataPtr lie inside
 * TextArea: TextPtr names the item when the first four bytes of TextArea are zero. */
struct UnzEngCallbackRecord {
  int32_t Reserved0;               /*   0 */
  void *Caller;                    /*   4: UnzEngCommandRecord.Caller */
  int32_t Reserved8;               /*   8 */
  int32_t IsZipOperation;          /*  12: always 0 from this engine */
  int32_t ActionCode;              /*  16: bits 0-5 action; 8-15 and 16-31 a name prefix (0) */
  int32_t Arg1;                    /*  20 */
  uintptr_t Arg2;                  /*  24: see the conventions above */
  union {
    char TextArea[512];            /*  28 */
    struct {
      uint32_t TextLead;           /*  28: zero when TextPtr names the item */
      const char *TextPtr;         /*  32 */
      uint8_t Gap[256 - 2 * sizeof(void *)];
      char CommentArea[248];       /* 284 */
      const void *DataPtr;         /* 532 */
    } Fields;
  } Text;
  uint8_t Spare[sizeof(void *)];   /* 540: room for a terminator after a full TextArea */
};

/* Runs one extraction described by record, or, with a null record, asks a running extraction
 * to stop (answer UNZENG_ABORT_SEEN, or 0 when none runs). Results: see UNZENG_* above. */
UNZENG_API int32_t UNZENG_CALL UnzEngExec(UnzEngCommandRecord *record);
/* The engine's version: 178. */
UNZENG_API int32_t UNZENG_CALL GetUnzEngVersion(void);
/* The engine's private version, UNZENG_PRIV_VERSION. */
UNZENG_API int32_t UNZENG_CALL GetUnzEngPrivVersion(void);

#ifdef __cplusplus
}
#endif

/* Layout checks: the wire offsets on 32-bit builds, the natural ones on 64-bit builds. */
#if defined(__cplusplus)
#define UNZENG_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define UNZENG_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
#define UNZENG_CHECK(t, f, o32, o64)                                                  \
  UNZENG_STATIC_ASSERT(offsetof(t, f) == (sizeof(void *) == 4 ? (o32) : (o64)), \
                       #t "." #f " offset")
UNZENG_STATIC_ASSERT(sizeof(void *) == 4 || sizeof(void *) == 8, "32- or 64-bit build");
UNZENG_STATIC_ASSERT(sizeof(UnzEngSpecEntry) == 72, "spec entry size");
UNZENG_CHECK(UnzEngCommandRecord, WindowHandle, 0, 0);
UNZENG_CHECK(UnzEngCommandRecord, Caller, 4, 8);
UNZENG_CHECK(UnzEngCommandRecord, EngineVersion, 8, 16);
UNZENG_CHECK(UnzEngCommandRecord, CallbackProc, 12, 24);
UNZENG_CHECK(UnzEngCommandRecord, TraceFlag, 16, 32);
UNZENG_CHECK(UnzEngCommandRecord, ThreadCount, 20, 36);
UNZENG_CHECK(UnzEngCommandRecord, PasswordPtr, 24, 40);
UNZENG_CHECK(UnzEngCommandRecord, TestFlag, 28, 48);
UNZENG_CHECK(UnzEngCommandRecord, Reserved32, 32, 52);
UNZENG_CHECK(UnzEngCommandRecord, Reserved36, 36, 56);
UNZENG_CHECK(UnzEngCommandRecord, Reserved40, 40, 60);
UNZENG_CHECK(UnzEngCommandRecord, VerboseFlag, 44, 64);
UNZENG_CHECK(UnzEngCommandRecord, UpdateFlag, 48, 68);
UNZENG_CHECK(UnzEngCommandRecord, FreshenFlag, 52, 72);
UNZENG_CHECK(UnzEngCommandRecord, DirNamesFlag, 56, 76);
UNZENG_CHECK(UnzEngCommandRecord, OverwriteFlag, 60, 80);
UNZENG_CHECK(UnzEngCommandRecord, SpecCount, 64, 84);
UNZENG_CHECK(UnzEngCommandRecord, ArchiveNamePtr, 68, 88);
UNZENG_CHECK(UnzEngCommandRecord, SpecArrayPtr, 72, 96);
UNZENG_CHECK(UnzEngCommandRecord, Reserved76, 76, 104);
UNZENG_CHECK(UnzEngCommandRecord, OutputToMemory, 80, 108);
UNZENG_CHECK(UnzEngCommandRecord, OutputBuffer, 84, 112);
UNZENG_CHECK(UnzEngCommandRecord, OutputSize, 88, 120);
UNZENG_CHECK(UnzEngCommandRecord, InputFromMemory, 92, 124);
UNZENG_CHECK(UnzEngCommandRecord, InputBuffer, 96, 128);
UNZENG_CHECK(UnzEngCommandRecord, InputSize, 100, 136);
UNZENG_CHECK(UnzEngCommandRecord, PasswordReqCount, 104, 140);
UNZENG_CHECK(UnzEngCommandRecord, ExtractDirPtr, 108, 144);
UNZENG_CHECK(UnzEngCommandRecord, Reserved112, 112, 152);
UNZENG_CHECK(UnzEngCommandRecord, TailConstant, 144, 184);
UNZENG_STATIC_ASSERT(sizeof(UnzEngCommandRecord) == (sizeof(void *) == 4 ? 148 : 192),
                     "command record size");
UNZENG_CHECK(UnzEngCallbackRecord, Caller, 4, 8);
UNZENG_CHECK(UnzEngCallbackRecord, Reserved8, 8, 16);
UNZENG_CHECK(UnzEngCallbackRecord, IsZipOperation, 12, 20);
UNZENG_CHECK(UnzEngCallbackRecord, ActionCode, 16, 24);
UNZENG_CHECK(UnzEngCallbackRecord, Arg1, 20, 28);
UNZENG_CHECK(UnzEngCallbackRecord, Arg2, 24, 32);
UNZENG_CHECK(UnzEngCallbackRecord, Text.TextArea, 28, 40);
UNZENG_CHECK(UnzEngCallbackRecord, Text.Fields.TextPtr, 32, 48);
UNZENG_CHECK(UnzEngCallbackRecord, Text.Fields.CommentArea, 284, 296);
UNZENG_CHECK(UnzEngCallbackRecord, Text.Fields.DataPtr, 532, 544);
UNZENG_CHECK(UnzEngCallbackRecord, Spare, 540, 552);
UNZENG_STATIC_ASSERT(sizeof(UnzEngCallbackRecord) == (sizeof(void *) == 4 ? 544 : 560),
                     "callback record size");
#undef UNZENG_CHECK

#endif /* UNZENG_H */
