// Ctrl-C, kill and a closed terminal while results are being written: the temporary files of
// the results in progress are removed and the process ends as the signal would have ended it
// (status 128 + its number for a shell), with every earlier result left as it was.
#pragma once

// Installs the handler for SIGINT, SIGTERM and SIGHUP; a signal ignored when the program
// started (nohup, a background job) stays ignored.
void installSignalCleanup();
