// Leaderboards: not built yet; this script does nothing so far.
