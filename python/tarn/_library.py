"""Loads libTarn_DLL and declares the functions the module calls."""

import ctypes
import os

SONAME = "libTarn_DLL.so.1"

_handle = ctypes.c_void_p
_bytes = ctypes.c_char_p
_int_p = ctypes.POINTER(ctypes.c_int)
_ubyte_p = ctypes.POINTER(ctypes.c_ubyte)

# name: (argument types) -- every function returns int except Tarn_CommOpen.
_FUNCTIONS = {
    "Tarn_CommClose": (_handle,),
    "Tarn_CheckCardPosition": (_handle, _ubyte_p),
    "Tarn_EnterCard": (_handle, ctypes.c_int, ctypes.c_uint),
    "Tarn_MoveCard": (_handle, ctypes.c_int),
    "Tarn_ReadMagcardDecode": (_handle, ctypes.c_int, _int_p, _ubyte_p),
    "Tarn_GetSysVerion": (_handle, ctypes.c_char_p),
    "Tarn_PBOCGet55FieldData": (
        _handle, ctypes.c_int, _bytes, _ubyte_p, _ubyte_p, _int_p, _ubyte_p, _int_p),
    "Tarn_CPUTypeAPBOCGet55FieldData": (
        _handle, ctypes.c_int, _bytes, _ubyte_p, _ubyte_p, _int_p, _ubyte_p, _int_p),
    "Tarn_ReadICCardNum": (_handle, _int_p, _ubyte_p),
    "Tarn_CPUTypeAReadICCardNum": (_handle, _int_p, _ubyte_p),
    "Tarn_GetTradeRecord": (_handle, ctypes.c_char_p),
    "Tarn_ElectronicBalance": (_handle, _ubyte_p),
}


def _candidates():
    """TARN_LIBRARY_PATH (folders separated by ':') first, then the system loader."""
    for folder in os.environ.get("TARN_LIBRARY_PATH", "").split(os.pathsep):
        if folder:
            yield os.path.join(folder, SONAME)
    yield SONAME


def load():
    errors = []
    for name in _candidates():
        try:
            lib = ctypes.CDLL(name)
            break
        except OSError as error:
            errors.append(str(error))
    else:
        raise OSError("libTarn_DLL not found (set TARN_LIBRARY_PATH to its folder): "
                      + "; ".join(errors))
    lib.Tarn_CommOpen.restype = _handle
    lib.Tarn_CommOpen.argtypes = (ctypes.c_char_p,)
    lib.Tarn_CommOpenWithBaud.restype = _handle
    lib.Tarn_CommOpenWithBaud.argtypes = (ctypes.c_char_p, ctypes.c_uint)
    for name, argtypes in _FUNCTIONS.items():
        function = getattr(lib, name)
        function.restype = ctypes.c_int
        function.argtypes = argtypes
    return lib


_lib = None


def library():
    """The loaded library (loaded on first use, so that importing never fails)."""
    global _lib
    if _lib is None:
        _lib = load()
    return _lib
