/* Quorvane: the C interface a host program loads.
 *
 * Conventions
 *  - Every string is a zero-terminated byte string in the system's ANSI code page (UTF-8 on
 *    POSIX). A null pointer is taken as an empty string. The library copies each argument at
 *    entry, never writes through it and keeps no pointer to it after returning.
 *  - The three chores return nothing. Unzip and Html report their failures to the user through
 *    the dialog presenter (see QuorvaneSetDialogHandler). A failure that would pass out of
 *    Color8 or Unzip as an exception is caught at the boundary instead: no exception ever
 *    unwinds into the host. QuorvaneLastError tells what it was, and also whether an Unzip or
 *    Html call that ended normally failed in part or in whole.
 *  - All work runs on the caller's thread; the library starts no threads. Unzip calls made on
 *    several threads at once run one after the other (each waits for its turn); Html and
 *    Color8 calls do not wait for them.
 *  - On 32-bit Windows the three chores are __stdcall, exported undecorated with ordinals
 *    Unzip 1, Html 2, Color8 3.
 */
#ifndef QUORVANE_H
#define QUORVANE_H

#include <stddef.h>

#if defined(_WIN32)
#define QUORVANE_CALL __stdcall
#if defined(QUORVANE_BUILDING)
#define QUORVANE_API __declspec(dllexport)
#else
#define QUORVANE_API __declspec(dllimport)
#endif
#else
#define QUORVANE_CALL
#define QUORVANE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Extracts the entries of the zip archive at archive_path that match file_spec into dest_dir,
 * recreating stored directory names and overwriting existing files. A call from another thread
 * while one runs waits until that one has ended. A call from inside a running call (from the
 * dialog handler, on the same thread) does not wait: while the engine runs it reports
 * "DLL Error - Busy" and extracts nothing; from a message box shown outside the engine's run it
 * runs to its end as a call of its own. */
QUORVANE_API void QUORVANE_CALL Unzip(const char *archive_path, const char *dest_dir,
                                      const char *file_spec);

/* Has the installed word processor convert the document at doc_path to an HTML file at
 * out_path. Any failure ends in one error message box; nothing is raised, and QuorvaneLastError
 * then gives the class of the failure and the text of the box. */
QUORVANE_API void QUORVANE_CALL Html(const char *doc_path, const char *out_path);

/* Rewrites the BMP file at bitmap_path in place as an 8-bit bitmap of 256 colours. The file is
 * replaced atomically: on any failure it is left as it was. */
QUORVANE_API void QUORVANE_CALL Color8(const char *bitmap_path);

/* Copies "ClassName: message" of what went wrong in the last call on this thread into buffer
 * (zero-terminated, cut to size; buffer may be null when size is 0) and returns the full length
 * of that text, or 0 when the last call went well. Every exported call sets it anew:
 *  - an exception that ended the call: its class and message;
 *  - Unzip, after any error the zip component reported, or when a matching entry was not
 *    extracted intact (a CRC error, damaged data, a refused name or link, a method that is not
 *    supported, a wrong or missing password, a file that could not be written, a full disk):
 *    "EZipError: " FIRST " (N entries failed)", where FIRST is the first error reported (naming
 *    the entry where it concerns one, as in "Wrong password: docs.txt") and N counts the
 *    matching entries not extracted intact, those a stopped extraction never reached included;
 *    the part in parentheses is missing when the error concerns no entry (no archive, no
 *    engine, no destination), and reads "(1 entry failed)" for one. Warnings (a damaged
 *    structure that could be read, bytes after the archive) and entries left alone because the
 *    file on disk was not to be replaced are no failure;
 *  - Html, when the conversion failed: the class of that failure and the text of its message
 *    box ("Could not convert Word Document! (...)").
 * The message boxes are shown as before; this is for hosts that do not see them. */
QUORVANE_API int QuorvaneLastError(char *buffer, size_t size);

/* Dialog kinds, as the zip component and the message boxes use them. */
enum {
  QUORVANE_DIALOG_WARNING = 0x10,
  QUORVANE_DIALOG_ERROR = 0x11,
  QUORVANE_DIALOG_INFORMATION = 0x12,
  QUORVANE_DIALOG_CONFIRMATION = 0x13,
  QUORVANE_DIALOG_PASSWORD = 0x14
};

/* Buttons, as bit numbers of QuorvaneDialog.buttons, and the modal results a handler returns. */
enum {
  QUORVANE_BUTTON_YES = 0, QUORVANE_BUTTON_NO, QUORVANE_BUTTON_OK, QUORVANE_BUTTON_CANCEL,
  QUORVANE_BUTTON_ABORT, QUORVANE_BUTTON_RETRY, QUORVANE_BUTTON_IGNORE, QUORVANE_BUTTON_ALL,
  QUORVANE_BUTTON_NO_TO_ALL, QUORVANE_BUTTON_YES_TO_ALL, QUORVANE_BUTTON_HELP
};
enum {
  QUORVANE_RESULT_OK = 1, QUORVANE_RESULT_CANCEL, QUORVANE_RESULT_ABORT, QUORVANE_RESULT_RETRY,
  QUORVANE_RESULT_IGNORE, QUORVANE_RESULT_YES, QUORVANE_RESULT_NO, QUORVANE_RESULT_ALL,
  QUORVANE_RESULT_NO_TO_ALL, QUORVANE_RESULT_YES_TO_ALL
};

/* One question the library asks the user. The strings live for the duration of the call. */
typedef struct QuorvaneDialog {
  int kind;               /* QUORVANE_DIALOG_* */
  const char *title;      /* caption */
  const char *message;    /* text; may hold line breaks */
  unsigned buttons;       /* set of QUORVANE_BUTTON_* bits (1u << button) */
  int default_button;     /* QUORVANE_BUTTON_* answered by Enter, or -1 for none */
  int cancel_button;      /* QUORVANE_BUTTON_* answered by Escape, or -1 for none */
  char *password;         /* for QUORVANE_DIALOG_PASSWORD: receives the entry, else null */
  size_t password_size;   /* size of the password buffer, terminating zero included */
} QuorvaneDialog;

/* Answers a dialog with a modal result (QUORVANE_RESULT_*, 1 to 10). It runs on the thread that
 * made the library call and should not call back into the library: an Unzip made from it does
 * not wait for the running one (see Unzip). */
typedef int (*QuorvaneDialogHandler)(void *context, const QuorvaneDialog *dialog);

/* Installs a process-wide handler that answers every dialog and message box the library would
 * show; a null handler restores the built-in presenter (a terminal when /dev/tty can be opened,
 * otherwise standard error with the cancel or default answer, never blocking). */
QUORVANE_API void QuorvaneSetDialogHandler(QuorvaneDialogHandler handler, void *context);

/* The library's version, "MAJOR.MINOR.PATCH" (for example "0.1.0"): a static string, never
 * null. It leaves the last-error slot as it was, so it may be asked after a failed call. */
QUORVANE_API const char *QuorvaneVersion(void);

#ifdef __cplusplus
}
#endif

#endif /* QUORVANE_H */
