// The translation unit that builds the tree's precompiled header (see
// cmake/KestrinTargets.cmake); it holds nothing of its own.
