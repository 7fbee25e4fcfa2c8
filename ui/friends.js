// Friends, presence and direct messages: not built yet; this script does nothing so far.
