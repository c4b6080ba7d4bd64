// Embedding a MIME type that no plug-in in the folders registers.
embed("application/x-no-such-plugin");
