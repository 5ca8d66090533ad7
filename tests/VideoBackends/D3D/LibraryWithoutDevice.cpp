// Stands in for the system's d3d11.dll or d3d12.dll beside a program, as a system without them
// would have it: the library opens, and the device cannot be made.

extern "C" __declspec(dllexport) int NoDeviceHere()
{
  return 0;
}
