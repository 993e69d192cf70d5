// The 29 exported functions of the C interface (include/quenwick/quenwick.h),
// declared with the exact types of their C prototypes:
//   int32_t -> int, uint32_t -> uint, double -> double, int32_t* -> ref int,
//   const qw_char16* -> string marshalled as LPWStr, uint8_t* -> byte[].
// LPWStr is 16-bit UTF-16 in .NET on Windows and in Mono on Linux alike (Mono
// does not use the 32-bit wchar_t of Linux for it), which is exactly the
// library's qw_char16 on every platform: the code units are copied as they are,
// lone surrogates included, a null string becomes a null pointer (an absent
// text) and an empty string a pointer to a lone terminator (an empty text).
// byte[] is blittable, so the arrays are pinned and the library writes into the
// caller's own bytes. The functions use the C calling convention (the header
// declares no other), which is what Cdecl says on 32-bit Windows and what every
// 64-bit platform has anyway.
using System.Runtime.InteropServices;

namespace Quenwick.Tracker
{
    internal static class NativeMethods
    {
        // quenwick.dll on Windows; on Linux Mono maps this name to the library's
        // SONAME (Quenwick.Tracker.dll.config), and otherwise probes libquenwick.so.
        internal const string LibraryName = "quenwick";

        // The header's buffer sizes in bytes (QW_..._BUFFER_BYTES).
        internal const int MessageBufferBytes = 514;
        internal const int VersionBufferBytes = 46;
        internal const int UrlBufferBytes = 101;

        internal const CallingConvention Convention = CallingConvention.Cdecl;

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwSelfTest();

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwCreateConfig(
            [MarshalAs(UnmanagedType.LPWStr)] string url,
            [MarshalAs(UnmanagedType.LPWStr)] string productID,
            [MarshalAs(UnmanagedType.LPWStr)] string productVersion,
            [MarshalAs(UnmanagedType.LPWStr)] string productBuildNumber,
            uint uMultiSessionEnabled);

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwSetFilePath([MarshalAs(UnmanagedType.LPWStr)] string filePath);

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwSetPrivacyMode(int privacyMode);

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwSetProductBuildNumber([MarshalAs(UnmanagedType.LPWStr)] string productBuildNumber);

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwSetProductEdition([MarshalAs(UnmanagedType.LPWStr)] string productEdition);

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwSetProductLanguage([MarshalAs(UnmanagedType.LPWStr)] string productLanguage);

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwSetProductVersion([MarshalAs(UnmanagedType.LPWStr)] string productVersion);

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwIsConfigLoaded();

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwStartStatus();

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwStart();

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwStop(uint udoSync);

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwStartAutoSync();

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwStopAutoSync();

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwMessageCheck([In, Out] byte[] message, ref int messageType);

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwMessageCheckWithMessageType([In, Out] byte[] message, int messageTypeExpected);

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwGetPrivacyMode();

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwVersionCheck(
            [In, Out] byte[] internalNewVersion,
            [In, Out] byte[] userFriendlyNewVersion,
            [In, Out] byte[] downloadURL,
            [In, Out] byte[] changelogURL);

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwConnectionCheck([MarshalAs(UnmanagedType.LPWStr)] string url);

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern void _qwSetDefaultProxyCredentials(
            [MarshalAs(UnmanagedType.LPWStr)] string username,
            [MarshalAs(UnmanagedType.LPWStr)] string password);

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern void _qwSetProxy(
            [MarshalAs(UnmanagedType.LPWStr)] string address,
            [MarshalAs(UnmanagedType.LPWStr)] string username,
            [MarshalAs(UnmanagedType.LPWStr)] string password);

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwSync();

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwExceptionTrack(
            [MarshalAs(UnmanagedType.LPWStr)] string className,
            [MarshalAs(UnmanagedType.LPWStr)] string methodName,
            [MarshalAs(UnmanagedType.LPWStr)] string exceptionMessage);

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwEventTrack(
            [MarshalAs(UnmanagedType.LPWStr)] string customText,
            [MarshalAs(UnmanagedType.LPWStr)] string sessionID);

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwEventTrackWithValue(
            [MarshalAs(UnmanagedType.LPWStr)] string customText,
            double customValue,
            [MarshalAs(UnmanagedType.LPWStr)] string sessionID);

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwEventTrackWithGroup(
            [MarshalAs(UnmanagedType.LPWStr)] string group,
            [MarshalAs(UnmanagedType.LPWStr)] string customText,
            [MarshalAs(UnmanagedType.LPWStr)] string sessionID);

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwEventTrackWithGroupAndValue(
            [MarshalAs(UnmanagedType.LPWStr)] string group,
            [MarshalAs(UnmanagedType.LPWStr)] string customText,
            double customValue,
            [MarshalAs(UnmanagedType.LPWStr)] string sessionID);

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwSessionStart([MarshalAs(UnmanagedType.LPWStr)] string sessionID);

        [DllImport(LibraryName, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int _qwSessionStop([MarshalAs(UnmanagedType.LPWStr)] string sessionID);
    }
}
