/*
 * The search engine plug-in contract.
 *
 * A search engine is a shared library named NAME.S32 (the extension in any
 * case) that lies in the program's own folder, beside the executable. It
 * exports the seven functions below under exactly these names, with C
 * linkage. Installing an engine means copying its file there; there is no
 * other list of engines.
 *
 * An engine never touches the network. Its only job is to write a search
 * definition: the keys of one section of the subject's single-search file
 * (an INI file; docs/plugin_contract.md gives the keys and the file rules).
 * The program sends every request and reads every answer page itself.
 *
 * Lifetime. The program never keeps an engine loaded: for every single use
 * it loads the library by its full path (dlopen, RTLD_NOW | RTLD_LOCAL),
 * looks up the functions it needs, calls them and unloads the library
 * (dlclose) before the operation returns. An engine therefore keeps nothing
 * between calls, and before any export returns everything it made (memory,
 * open files, windows, timers, signal connections) must be gone.
 *
 * Calls are made from the program's one thread, one at a time. The uses are:
 *   listing the engines:       GETSEARCHNAME
 *   showing a description:     GETSEARCHDESCRIPTION
 *   a search from keywords:    ISGENERALSEARCH; when nonzero GETSEARCHNAME,
 *                              then DOGENERALSEARCH, after which the program
 *                              writes the key "DLL" into the section
 *   a search by the dialog:    DOSEARCHDIALOG; when it returns 1 the program
 *                              writes the key "DLL" into the section
 * GETSEARCHAUTHOR and WEP are part of the contract but never called.
 *
 * The program reads the section only after the engine has returned and has
 * been unloaded.
 *
 * Text. Every string is NUL-terminated single-byte text. Every buffer is
 * owned by the program and lives only for the call; an engine must not keep
 * a pointer to one. An engine writes at most the characters given below,
 * followed by a NUL.
 *
 * Integers are 32-bit signed (int on every platform the program runs on).
 *
 * The window. A "window" argument is the program's window that the engine's
 * own dialogs should be owned by: a QWidget* passed as void* (the engine may
 * build its dialogs with Qt 6 Widgets and use it as their parent), or NULL
 * when there is none. An engine that does not use Qt ignores it. The program
 * never calls DOSEARCHDIALOG when it runs without a display.
 */
#ifndef VABIX_PLUGIN_API_SEARCH_PLUGIN_H_
#define VABIX_PLUGIN_API_SEARCH_PLUGIN_H_

#ifdef __cplusplus
extern "C" {
#endif

/* Sizes of the buffers the program passes, NUL included. */
#define SEARCH_PLUGIN_NAME_SIZE 44          /* GETSEARCHNAME: at most 43 characters */
#define SEARCH_PLUGIN_DESCRIPTION_SIZE 5121 /* GETSEARCHDESCRIPTION: at most 5120 */
#define SEARCH_PLUGIN_KEYWORDS_SIZE 256     /* DOGENERALSEARCH keywords, writable */

/* Longest value of each definition key that the program reads; a longer
   value is cut at this length. */
#define SEARCH_PLUGIN_MAX_TITLE 79
#define SEARCH_PLUGIN_MAX_SERVER 127
#define SEARCH_PLUGIN_MAX_SCHEME 19
#define SEARCH_PLUGIN_MAX_TYPE 19
#define SEARCH_PLUGIN_MAX_URL 254
#define SEARCH_PLUGIN_MAX_POST 2047
#define SEARCH_PLUGIN_MAX_RULE 511

/* What DOSEARCHDIALOG returns. Only SEARCH_PLUGIN_OK means a definition was
   written; every other value means the section was left untouched. */
#define SEARCH_PLUGIN_OK 1
#define SEARCH_PLUGIN_CANCEL 2
#define SEARCH_PLUGIN_NO_DIALOG (-1)

/* Exports are built with default visibility; everything else in an engine
   should stay hidden (-fvisibility=hidden). */
#if defined(__GNUC__)
#define SEARCH_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define SEARCH_PLUGIN_EXPORT
#endif

/* Nonzero when the engine can build a search from keywords alone, that is,
   when it implements DOGENERALSEARCH. When it returns 0 the program calls
   nothing else of this use, and the engine is left out of the
   walk-through's searches without a message. */
SEARCH_PLUGIN_EXPORT int ISGENERALSEARCH(void);

/* Writes the engine's display name into `name` (SEARCH_PLUGIN_NAME_SIZE
   bytes: at most 43 characters and the NUL) and returns the number of
   characters written. The name must not be empty: an empty name counts as
   an engine that does not respond, and the engine is not listed. */
SEARCH_PLUGIN_EXPORT int GETSEARCHNAME(char* name);

/* Writes a free text about the engine into `text`
   (SEARCH_PLUGIN_DESCRIPTION_SIZE bytes: at most 5120 characters and the
   NUL), shown when the engine is selected in the program's list. Returns
   the number of characters written, or a negative number on failure. */
SEARCH_PLUGIN_EXPORT int GETSEARCHDESCRIPTION(char* text);

/* Writes the author text (at most 5120 characters and the NUL) and returns
   the number of characters written. The program never calls it. */
SEARCH_PLUGIN_EXPORT int GETSEARCHAUTHOR(char* text);

/* Writes a complete search definition for `keywords` into section `section`
   of the INI file `file` (the subject's single-search file, full path), and
   nothing anywhere else. `subject` is the subject's title, for information.
   `and_words` is nonzero when every word must appear in what is found.
   `keywords` is a writable buffer of SEARCH_PLUGIN_KEYWORDS_SIZE bytes: the
   engine may shorten the text in place (the program hands the same buffer
   to the engines after it). The result is the engine's own; the program
   does not look at it. */
SEARCH_PLUGIN_EXPORT int DOGENERALSEARCH(void* window, const char* file, const char* section,
                                         const char* subject, char* keywords, int and_words);

/* Shows the engine's own dialog, owned by `window`, for the search in
   section `section` of `file`: prefilled from the section when it already
   holds a definition (the search is being edited), empty for a new one.
   Writes the definition when the user confirms. Returns SEARCH_PLUGIN_OK
   (1) when the definition was written; any other value (SEARCH_PLUGIN_CANCEL
   after Cancel, SEARCH_PLUGIN_NO_DIALOG when the dialog could not be shown)
   means nothing was written. The dialog must be modal and gone before the
   function returns. */
SEARCH_PLUGIN_EXPORT int DOSEARCHDIALOG(void* window, const char* file, const char* section);

/* The library's exit procedure, kept for compatibility: returns 1. The
   program never calls it. */
SEARCH_PLUGIN_EXPORT int WEP(int reserved);

/* The types of the exports, for the program that looks them up by name. */
typedef int (*ISGENERALSEARCH_FN)(void);
typedef int (*GETSEARCHNAME_FN)(char* name);
typedef int (*GETSEARCHDESCRIPTION_FN)(char* text);
typedef int (*GETSEARCHAUTHOR_FN)(char* text);
typedef int (*DOGENERALSEARCH_FN)(void* window, const char* file, const char* section,
                                  const char* subject, char* keywords, int and_words);
typedef int (*DOSEARCHDIALOG_FN)(void* window, const char* file, const char* section);
typedef int (*WEP_FN)(int reserved);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VABIX_PLUGIN_API_SEARCH_PLUGIN_H_ */
