// Controller navigation and the on-screen keyboard: not built yet; this script does nothing so far.
