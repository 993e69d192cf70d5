// The binding's declarations against the C header, the buffer decoding, and
// every function before the process has created its settings. Nothing here
// creates them, so these fixtures share one process.
using System;
using System.Collections.Generic;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;
using NUnit.Framework;
using Quenwick.Tracker.Tests.Support;

namespace Quenwick.Tracker.Tests.Interface
{
    [TestFixture]
    public class HeaderAgreement
    {
        // A C prototype's parameter type and how the binding must declare it.
        private static readonly Dictionary<string, Type> ParameterTypes = new Dictionary<string, Type>
        {
            { "const qw_char16*", typeof(string) },
            { "uint8_t*", typeof(byte[]) },
            { "int32_t*", typeof(int).MakeByRefType() },
            { "int32_t", typeof(int) },
            { "uint32_t", typeof(uint) },
            { "double", typeof(double) },
        };

        private static readonly Dictionary<string, Type> ReturnTypes = new Dictionary<string, Type>
        {
            { "int32_t", typeof(int) },
            { "void", typeof(void) },
        };

        private sealed class Prototype
        {
            internal string ReturnType;
            internal List<KeyValuePair<string, string>> Parameters; // type, name
        }

        private static Dictionary<string, Prototype> HeaderPrototypes()
        {
            string header = StripComments(TestEnvironment.HeaderText("quenwick.h"));
            var prototypes = new Dictionary<string, Prototype>();
            foreach (Match m in Regex.Matches(header, @"QW_API\s+(\w+)\s+(_qw\w+)\s*\(([^)]*)\)\s*;"))
            {
                var parameters = new List<KeyValuePair<string, string>>();
                string list = Regex.Replace(m.Groups[3].Value, @"\s+", " ").Trim();
                if (list != "void")
                {
                    foreach (string parameter in list.Split(','))
                    {
                        Match p = Regex.Match(parameter.Trim(), @"^(.*?)\s*(\w+)$");
                        parameters.Add(new KeyValuePair<string, string>(p.Groups[1].Value.Replace(" *", "*"), p.Groups[2].Value));
                    }
                }
                prototypes.Add(m.Groups[2].Value, new Prototype { ReturnType = m.Groups[1].Value, Parameters = parameters });
            }
            return prototypes;
        }

        private static Dictionary<string, MethodInfo> Declarations()
        {
            Type native = typeof(Tracker).Assembly.GetType("Quenwick.Tracker.NativeMethods", true);
            return native.GetMethods(BindingFlags.Static | BindingFlags.NonPublic | BindingFlags.Public)
                .Where(method => (method.Attributes & MethodAttributes.PinvokeImpl) != 0)
                .ToDictionary(method => method.Name);
        }

        // #define NAME VALUE and #define NAME (VALUE) of the header.
        private static Dictionary<string, int> HeaderMacros()
        {
            return Regex.Matches(StripComments(TestEnvironment.HeaderText("quenwick.h")), @"#define\s+(QW_\w+)\s+\(?(-?\d+)\)?")
                .Cast<Match>()
                .ToDictionary(m => m.Groups[1].Value, m => int.Parse(m.Groups[2].Value));
        }

        private static string StripComments(string text)
        {
            return Regex.Replace(Regex.Replace(text, @"/\*.*?\*/", " ", RegexOptions.Singleline), @"//[^\n]*", " ");
        }

        [Test]
        public void EveryExportedFunctionIsDeclaredOnceAndNothingElse()
        {
            CollectionAssert.AreEquivalent(HeaderPrototypes().Keys, Declarations().Keys);
        }

        [Test]
        public void EachDeclarationHasThePrototypesExactTypes()
        {
            Dictionary<string, MethodInfo> declarations = Declarations();
            var faults = new List<string>();
            foreach (KeyValuePair<string, Prototype> entry in HeaderPrototypes())
            {
                MethodInfo method;
                if (!declarations.TryGetValue(entry.Key, out method)) continue; // the test above names it
                string name = entry.Key;
                var import = (DllImportAttribute)Attribute.GetCustomAttribute(method, typeof(DllImportAttribute));
                if (import.Value != "quenwick" || import.EntryPoint != name || !import.ExactSpelling ||
                    import.CallingConvention != CallingConvention.Cdecl)
                    faults.Add(name + ": imported as " + import.Value + "!" + import.EntryPoint + " " + import.CallingConvention);
                if (method.ReturnType != ReturnTypes[entry.Value.ReturnType])
                    faults.Add(name + ": returns " + method.ReturnType + " for " + entry.Value.ReturnType);
                ParameterInfo[] parameters = method.GetParameters();
                if (parameters.Length != entry.Value.Parameters.Count)
                {
                    faults.Add(name + ": " + parameters.Length + " parameters for " + entry.Value.Parameters.Count);
                    continue;
                }
                for (int i = 0; i < parameters.Length; ++i)
                {
                    string cType = entry.Value.Parameters[i].Key, cName = entry.Value.Parameters[i].Value;
                    ParameterInfo parameter = parameters[i];
                    if (parameter.Name != cName) faults.Add(name + ": parameter " + i + " is " + parameter.Name + " for " + cName);
                    if (parameter.ParameterType != ParameterTypes[cType])
                        faults.Add(name + "(" + cName + "): " + parameter.ParameterType + " for " + cType);
                    var marshal = (MarshalAsAttribute)Attribute.GetCustomAttribute(parameter, typeof(MarshalAsAttribute));
                    if (parameter.ParameterType == typeof(string) && (marshal == null || marshal.Value != UnmanagedType.LPWStr))
                        faults.Add(name + "(" + cName + "): a text not marshalled as LPWStr");
                    if (parameter.ParameterType == typeof(byte[]) && !(parameter.IsIn && parameter.IsOut))
                        faults.Add(name + "(" + cName + "): a buffer not [In, Out]");
                }
            }
            Assert.IsEmpty(faults, string.Join("\n", faults));
        }

        [TestCase("QW_MESSAGE_BUFFER_BYTES", "MessageBufferBytes")]
        [TestCase("QW_VERSION_BUFFER_BYTES", "VersionBufferBytes")]
        [TestCase("QW_URL_BUFFER_BYTES", "UrlBufferBytes")]
        public void BufferSizesAreTheHeaders(string macro, string constant)
        {
            Type native = typeof(Tracker).Assembly.GetType("Quenwick.Tracker.NativeMethods", true);
            FieldInfo field = native.GetField(constant, BindingFlags.Static | BindingFlags.NonPublic);
            Assert.AreEqual(HeaderMacros()[macro], (int)field.GetRawConstantValue());
        }

        [Test]
        public void ResultCodesAreTheHeadersMacros()
        {
            Dictionary<string, int> macros = HeaderMacros();
            var expected = new Dictionary<string, int>();
            foreach (string macro in new[] { "QW_DONE", "QW_SESSION_RULE_BROKEN", "QW_NOT_CREATED", "QW_ALREADY_CREATED", "QW_NOT_LOADED" })
                expected.Add(PascalCase(macro.Substring(3)), macros[macro]);
            expected.Add("Failed", 0); // "0 ... the settings object cannot be built"
            CollectionAssert.AreEquivalent(expected, Members(typeof(ResultCode)));
        }

        [Test]
        public void StartStatusesAreTheHeadersMacros()
        {
            IEnumerable<int> macros = HeaderMacros().Where(m => m.Key.StartsWith("QW_START_")).Select(m => m.Value);
            CollectionAssert.AreEquivalent(macros, Members(typeof(StartStatus)).Values);
        }

        // Each enumeration of the C++ interface, by name and value; NotLoaded is
        // the C interface's code for functions that report it in the same value.
        [TestCase("StartStatusEnum", typeof(StartStatus), false)]
        [TestCase("MessageType", typeof(MessageType), false)]
        [TestCase("VersionCheckReturn", typeof(VersionCheckReturn), true)]
        [TestCase("ConnectionReturn", typeof(ConnectionReturn), false)]
        [TestCase("QWPrivacyMode", typeof(PrivacyMode), false)]
        public void EnumerationsHaveTheLibrarysValues(string cppName, Type binding, bool addsNotLoaded)
        {
            string enums = StripComments(TestEnvironment.HeaderText("Enums.h"));
            Match block = Regex.Match(enums, @"enum\s+class\s+" + cppName + @"\s*:\s*std::int32_t\s*\{([^}]*)\}");
            Assert.IsTrue(block.Success, cppName + " is not in Enums.h");
            Dictionary<string, int> expected = Regex.Matches(block.Groups[1].Value, @"(\w+)\s*=\s*(-?\d+)")
                .Cast<Match>()
                .ToDictionary(m => m.Groups[1].Value, m => int.Parse(m.Groups[2].Value));
            if (addsNotLoaded) expected.Add("NotLoaded", HeaderMacros()["QW_NOT_LOADED"]);
            CollectionAssert.AreEquivalent(expected, Members(binding));
        }

        private static Dictionary<string, int> Members(Type enumeration)
        {
            return Enum.GetNames(enumeration).ToDictionary(n => n, n => (int)Enum.Parse(enumeration, n));
        }

        private static string PascalCase(string upperSnake)
        {
            return string.Concat(upperSnake.Split('_').Select(w => w.Substring(0, 1) + w.Substring(1).ToLowerInvariant()));
        }
    }

    [TestFixture]
    public class BufferDecoding
    {
        private static byte[] Units(params int[] units)
        {
            var bytes = new byte[units.Length * 2];
            for (int i = 0; i < units.Length; ++i)
            {
                bytes[2 * i] = (byte)(units[i] & 0xFF);
                bytes[2 * i + 1] = (byte)(units[i] >> 8);
            }
            return bytes;
        }

        private static byte[] Concat(params byte[][] parts)
        {
            return parts.SelectMany(p => p).ToArray();
        }

        private static byte[] Fill(int count)
        {
            return Enumerable.Repeat((byte)0xAB, count).ToArray();
        }

        private static IEnumerable<TestCaseData> Cases()
        {
            yield return new TestCaseData(new byte[46]).Returns("").SetName("ZeroedBufferIsEmpty");
            yield return new TestCaseData(Concat(Units('a', 'b', 'c', 0), Fill(506))).Returns("abc")
                .SetName("BytesBehindTheTerminatorAreIgnored");
            yield return new TestCaseData(Concat(Units(0x47, 0xFC, 0x6771, 0x4EAC, 0), Fill(36))).Returns("G\u00FC\u6771\u4EAC")
                .SetName("UnitsAreLittleEndian");
            yield return new TestCaseData(Concat(Units(0x0100, 0x2000, 'x', 0), Fill(38))).Returns("\u0100\u2000x")
                .SetName("AZeroByteInsideAUnitIsNoTerminator");
            yield return new TestCaseData(Concat(Units('a', 0xD83D, 0xDE00, 0), Fill(38))).Returns("a\U0001F600")
                .SetName("SurrogatePairStaysWhole");
            yield return new TestCaseData(Concat(Units(0xD800, 'x', 0xDC00, 0), Fill(38))).Returns("\uD800x\uDC00")
                .SetName("LoneSurrogatesAreNotReplaced");
            yield return new TestCaseData(Concat(Units(Enumerable.Repeat((int)'u', 50).ToArray()), new byte[] { 0xAB }))
                .Returns(new string('u', 50)).SetName("OddSizedBufferWithoutTerminatorKeepsItsWholeUnits");
            yield return new TestCaseData(Concat(Units(Enumerable.Repeat((int)'u', 49).ToArray()), Units(0), new byte[] { 0xAB }))
                .Returns(new string('u', 49)).SetName("FullUrlBuffer");
            yield return new TestCaseData(new object[] { null }).Returns("").SetName("NoBufferIsEmpty");
        }

        [TestCaseSource("Cases")]
        public string DecodesUpToTheTerminator(byte[] buffer)
        {
            return Utf16Buffer.Decode(buffer);
        }
    }

    // Every function before the process has created its settings, as the header
    // documents: nothing is done and each reports why.
    [TestFixture]
    public class BeforeSettings
    {
        private QwServer server;

        [TestFixtureSetUp]
        public void StartServer()
        {
            server = new QwServer();
        }

        [TestFixtureTearDown]
        public void StopServer()
        {
            if (server != null) server.Dispose();
        }

        private static TestCaseData Case(string name, Func<ResultCode> call, ResultCode expected)
        {
            return new TestCaseData(call).Returns(expected).SetName(name);
        }

        private static IEnumerable<TestCaseData> Calls()
        {
            yield return Case("Start", () => Tracker.Start(), ResultCode.NotCreated);
            yield return Case("SetFilePath", () => Tracker.SetFilePath("/tmp"), ResultCode.NotCreated);
            yield return Case("SetPrivacyMode", () => Tracker.SetPrivacyMode(PrivacyMode.Low), ResultCode.NotCreated);
            yield return Case("SetProductBuildNumber", () => Tracker.SetProductBuildNumber("2"), ResultCode.NotCreated);
            yield return Case("SetProductEdition", () => Tracker.SetProductEdition("Pro"), ResultCode.NotCreated);
            yield return Case("SetProductLanguage", () => Tracker.SetProductLanguage("en-US"), ResultCode.NotCreated);
            yield return Case("SetProductVersion", () => Tracker.SetProductVersion("2.0"), ResultCode.NotCreated);
            yield return Case("Stop", () => Tracker.Stop(true), ResultCode.NotLoaded);
            yield return Case("Sync", Tracker.Sync, ResultCode.NotLoaded);
            yield return Case("ExceptionTrack", () => Tracker.ExceptionTrack("C", "M", new InvalidOperationException("x")), ResultCode.NotLoaded);
            yield return Case("EventTrack", () => Tracker.EventTrack("e"), ResultCode.NotLoaded);
            yield return Case("EventTrackWithValue", () => Tracker.EventTrack("e", 1.5), ResultCode.NotLoaded);
            yield return Case("EventTrackWithGroup", () => Tracker.EventTrack("g", "e"), ResultCode.NotLoaded);
            yield return Case("EventTrackWithGroupAndValue", () => Tracker.EventTrack("g", "e", 1.5), ResultCode.NotLoaded);
            yield return Case("EventTrackInSession", () => Tracker.EventTrack("g", "e", 1.5, "s"), ResultCode.NotLoaded);
            yield return Case("SessionStart", () => Tracker.SessionStart("s"), ResultCode.NotLoaded);
            yield return Case("SessionStop", () => Tracker.SessionStop("s"), ResultCode.NotLoaded);
            // Allowed before Start.
            yield return Case("StartAutoSync", Tracker.StartAutoSync, ResultCode.Done);
            yield return Case("StopAutoSync", Tracker.StopAutoSync, ResultCode.Done);
        }

        [TestCaseSource("Calls")]
        public ResultCode ReportsWhyNothingWasDone(Func<ResultCode> call)
        {
            return call();
        }

        [Test]
        public void StateReadsAsNotStarted()
        {
            Assert.IsTrue(Tracker.SelfTest());
            Assert.AreEqual(StartStatus.StartNotCalled, Tracker.StartStatus);
            Assert.IsFalse(Tracker.IsConfigLoaded);
            Assert.IsNull(Tracker.GetPrivacyMode());
        }

        [Test]
        public void ChecksReportNotLoadedWithEmptyTexts()
        {
            MessageCheckResult message = Tracker.MessageCheck();
            Assert.AreEqual(MessageCheckResult.NotLoadedCode, message.Code);
            Assert.AreEqual("", message.Message);
            Assert.AreEqual(MessageType.AllMessageType, message.Type);
            Assert.IsFalse(message.HasMessage);
            Assert.AreEqual(MessageCheckResult.NotLoadedCode, Tracker.MessageCheck(MessageType.TextMessageType).Code);

            VersionCheckResult version = Tracker.VersionCheck();
            Assert.AreEqual(VersionCheckReturn.NotLoaded, version.Result);
            Assert.AreEqual(new[] { "", "", "", "" },
                            new[] { version.InternalVersion, version.UserFriendlyVersion, version.DownloadUrl, version.ChangelogUrl });
        }

        // The connection check needs no settings: the real server answers, a closed port does not.
        [Test]
        public void ConnectionCheckReachesTheServerBeforeStart()
        {
            Assert.AreEqual(ConnectionReturn.ConnectionOK, Tracker.ConnectionCheck(server.CallHomeUrl));
            Assert.AreEqual(ConnectionReturn.ConnectionError, Tracker.ConnectionCheck("http://127.0.0.1:1/kt.req"));
        }
    }
}
