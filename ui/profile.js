// Display names: not built yet; this script does nothing so far.
