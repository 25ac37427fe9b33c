' ---- Helpers (hand-written): UTF-8 texts and the text-return protocol.
#If VBA7 Then
    Private Declare PtrSafe Function WideCharToMultiByte Lib "kernel32" (ByVal CodePage As Long, ByVal dwFlags As Long, ByVal lpWideCharStr As LongPtr, ByVal cchWideChar As Long, ByVal lpMultiByteStr As LongPtr, ByVal cbMultiByte As Long, ByVal lpDefaultChar As LongPtr, ByVal lpUsedDefaultChar As LongPtr) As Long
    Private Declare PtrSafe Function MultiByteToWideChar Lib "kernel32" (ByVal CodePage As Long, ByVal dwFlags As Long, ByVal lpMultiByteStr As LongPtr, ByVal cbMultiByte As Long, ByVal lpWideCharStr As LongPtr, ByVal cchWideChar As Long) As Long
    Private Declare PtrSafe Function lstrlenA Lib "kernel32" (ByVal lpString As LongPtr) As Long
    Private Declare PtrSafe Sub CopyMemory Lib "kernel32" Alias "RtlMoveMemory" (ByVal Destination As LongPtr, ByVal Source As LongPtr, ByVal Length As LongPtr)
#Else
    Private Declare Function WideCharToMultiByte Lib "kernel32" (ByVal CodePage As Long, ByVal dwFlags As Long, ByVal lpWideCharStr As Long, ByVal cchWideChar As Long, ByVal lpMultiByteStr As Long, ByVal cbMultiByte As Long, ByVal lpDefaultChar As Long, ByVal lpUsedDefaultChar As Long) As Long
    Private Declare Function MultiByteToWideChar Lib "kernel32" (ByVal CodePage As Long, ByVal dwFlags As Long, ByVal lpMultiByteStr As Long, ByVal cbMultiByte As Long, ByVal lpWideCharStr As Long, ByVal cchWideChar As Long) As Long
    Private Declare Function lstrlenA Lib "kernel32" (ByVal lpString As Long) As Long
    Private Declare Sub CopyMemory Lib "kernel32" Alias "RtlMoveMemory" (ByVal Destination As Long, ByVal Source As Long, ByVal Length As Long)
#End If

Private Const CP_UTF8 As Long = 65001

' A VBA string as NUL-terminated UTF-8; pass VarPtr(bytes(0)) where a text is taken.
Public Function XamoUtf8(ByVal Text As String) As Byte()
    Dim Bytes() As Byte
    Dim Length As Long
    Length = WideCharToMultiByte(CP_UTF8, 0, StrPtr(Text), Len(Text), 0, 0, 0, 0)
    ReDim Bytes(0 To Length)
    If Length > 0 Then
        WideCharToMultiByte CP_UTF8, 0, StrPtr(Text), Len(Text), VarPtr(Bytes(0)), Length, 0, 0
    End If
    Bytes(Length) = 0
    XamoUtf8 = Bytes
End Function

' The first Length octets of a UTF-8 byte array as a VBA string.
Public Function XamoFromUtf8(Bytes() As Byte, ByVal Length As Long) As String
    Dim Chars As Long
    If Length <= 0 Then
        XamoFromUtf8 = ""
        Exit Function
    End If
    Chars = MultiByteToWideChar(CP_UTF8, 0, VarPtr(Bytes(0)), Length, 0, 0)
    XamoFromUtf8 = String$(Chars, vbNullChar)
    MultiByteToWideChar CP_UTF8, 0, VarPtr(Bytes(0)), Length, StrPtr(XamoFromUtf8), Chars
End Function

' A NUL-terminated UTF-8 text the library owns (such as Xamo_EmailGetResultText's).
#If VBA7 Then
Public Function XamoTextAt(ByVal Text As LongPtr) As String
#Else
Public Function XamoTextAt(ByVal Text As Long) As String
#End If
    Dim Bytes() As Byte
    Dim Length As Long
    If Text = 0 Then Exit Function
    Length = lstrlenA(Text)
    If Length = 0 Then Exit Function
    ReDim Bytes(0 To Length - 1)
    CopyMemory VarPtr(Bytes(0)), Text, Length
    XamoTextAt = XamoFromUtf8(Bytes, Length)
End Function

' The library's sentence for a result code.
Public Function XamoResultText(ByVal Code As Long) As String
    XamoResultText = XamoTextAt(Xamo_EmailGetResultText(Code))
End Function

' Raises a VBA error carrying the code and the library's text when Code is a failure.
Public Function XamoCheck(ByVal Code As Long, ByVal What As String) As Long
    If Code < 0 Then Err.Raise vbObjectError + 512 + (-Code), What, XamoResultText(Code)
    XamoCheck = Code
End Function

' The subject of a message, grown as the text-return protocol reports the size.
#If VBA7 Then
Public Function XamoSubject(ByVal Message As LongPtr) As String
#Else
Public Function XamoSubject(ByVal Message As Long) As String
#End If
    Dim Buffer() As Byte
    Dim Size As Long
    Size = 0
    XamoCheck Xamo_EmailGetSubject(Message, 0, VarPtr(Size)), "Xamo_EmailGetSubject"
    ReDim Buffer(0 To Size)
    Size = Size + 1
    XamoCheck Xamo_EmailGetSubject(Message, VarPtr(Buffer(0)), VarPtr(Size)), "Xamo_EmailGetSubject"
    XamoSubject = XamoFromUtf8(Buffer, Size)
End Function
