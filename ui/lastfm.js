// Last.fm link and scrobbling: not built yet; this script does nothing so far.
