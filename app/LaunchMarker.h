#pragma once
// The loader starts the program with this text as its first argument; any other
// start goes through the loader first. Compared case-sensitively and in full.
inline constexpr char LaunchMarker[] = "Qv7L";

// The loader's file name in the program folder.
inline constexpr char LoaderFileName[] = "Loader";
