// Stands in for the system's d3d11.dll beside a program, as a system without Direct3D 11 would
// have it: the library opens, and the device cannot be made.

extern "C" __declspec(dllexport) int NoDeviceHere()
{
  return 0;
}
