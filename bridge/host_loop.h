// kvbridge's run as a native-messaging host: reads framed messages from the
// browser on standard input, hands them to the Bridge, writes its answers
// and the pushed requests to standard output, and ends when the browser
// closes standard input or the process is asked to end (SIGTERM, SIGINT,
// SIGHUP), with the server stopped and its FIFOs removed.
#pragma once

// inFd/outFd: the browser's channel. Answers the process's exit status.
int runHost(int inFd, int outFd);
