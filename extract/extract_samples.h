/*
 * extract_samples: writes a module's samples to numbered WAV files.
 *
 * The files go to the built-in DOS directory c:\tovik\contrib\yusk\data\,
 * which is ~/.local/share/quib/drive_c/tovik/contrib/yusk/data/ (or under
 * $XDG_DATA_HOME/quib) on this system; the extractor makes it, with its
 * parents, when it is missing. Sample n of song.mod becomes song<n>.wav
 * there.
 */
#ifndef QUIB_EXTRACT_EXTRACT_SAMPLES_H
#define QUIB_EXTRACT_EXTRACT_SAMPLES_H

/* Samples numbered from 0 up to this, exclusive, are extracted. */
#define EXTRACTED_NAMES 100

/* extracted_names:
 *  The file name given to write_wav for each extracted sample, by sample
 *  number, as the full Linux path; "" for a sample that was skipped (null
 *  before the first extraction). The entries stay allocated until the next
 *  clear_extracted_names. */
extern char *extracted_names[EXTRACTED_NAMES];

/* clear_extracted_names:
 *  Frees the names of an earlier extraction and sets every entry to "". */
void clear_extracted_names(void);

/* extract_samples:
 *  Loads the module argv[1] (any format the module kit recognises by
 *  content, whatever the name) without playing it, and writes each of its
 *  samples 0 to 99 that holds data to its own WAV file (write_wav), named
 *  after the first six characters of argv[1]'s base name up to its first
 *  '.' (characters of UTF-8, or bytes of a name that is not UTF-8), then
 *  the sample number: orchestra.mod gives orches0.wav, ... Empty and
 *  missing samples are skipped, and the numbers stay as they are. Prints
 *  nothing on success. A file that is no module ends the process with the
 *  report "(main) pjgmod == NULL", after the report's key wait, with
 *  status 1 and nothing written; a directory it cannot make ends it the
 *  same way, and write_wav on a file it cannot write. */
void extract_samples(char **argv);

#endif /* QUIB_EXTRACT_EXTRACT_SAMPLES_H */
