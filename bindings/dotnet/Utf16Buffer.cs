// The texts the library writes into the caller's byte buffers: UTF-16LE code
// units from byte 0 up to a NUL code unit, with whatever the caller put there
// behind it.
namespace Quenwick.Tracker
{
    internal static class Utf16Buffer
    {
        // The code units before the first NUL unit, as they are (no unit is
        // replaced); all whole units of the buffer when it holds no terminator. A
        // buffer of an odd size (the 101-byte URL buffers) ends in a lone byte
        // that is never part of a unit.
        internal static string Decode(byte[] buffer)
        {
            if (buffer == null) return string.Empty;
            int units = buffer.Length / 2;
            int length = 0;
            while (length < units && (buffer[2 * length] | buffer[2 * length + 1]) != 0) ++length;
            var text = new char[length];
            for (int i = 0; i < length; ++i) text[i] = (char)(buffer[2 * i] | (buffer[2 * i + 1] << 8));
            return new string(text);
        }
    }
}
