{ ---- Helpers (hand-written): errors as exceptions, the text-return protocol hidden. }
type
  EXamoError = class(Exception)
  public
    Code: Int32;
    constructor CreateCode(ACode: Int32; const AFunction: string);
  end;

  { The shape of the reading functions of a message or a session: (handle, buffer, size). }
  TXamoMessageText = function(message: PXamoMessageHandle; buffer: PAnsiChar;
    var size: Int32): Int32; {$IFDEF WIN32}stdcall{$ELSE}cdecl{$ENDIF};
  TXamoSessionText = function(session: PXamoSession; buffer: PAnsiChar;
    var size: Int32): Int32; {$IFDEF WIN32}stdcall{$ELSE}cdecl{$ENDIF};

{ The library's sentence for a result code. }
function XamoResultText(Code: Int32): string;
{ Raises EXamoError for a negative code; returns the code otherwise. }
function XamoCheck(Code: Int32; const AFunction: string): Int32;
{ A text of a message (for example XamoMessageText(@Xamo_EmailGetSubject, M)) as UTF-8. }
function XamoMessageText(Call: TXamoMessageText; Message: PXamoMessageHandle): UTF8String;
function XamoSessionText(Call: TXamoSessionText; Session: PXamoSession): UTF8String;
{ The records whose size or field offsets differ from the C compiler's; empty when all agree. }
function XamoCheckLayouts: string;
{@implementation}
constructor EXamoError.CreateCode(ACode: Int32; const AFunction: string);
begin
  inherited Create(AFunction + ': ' + XamoResultText(ACode) + ' (' + IntToStr(ACode) + ')');
  Code := ACode;
end;

function XamoResultText(Code: Int32): string;
begin
  Result := string(AnsiString(Xamo_EmailGetResultText(Code)));
end;

function XamoCheck(Code: Int32; const AFunction: string): Int32;
begin
  if Code < 0 then
    raise EXamoError.CreateCode(Code, AFunction);
  Result := Code;
end;

function XamoMessageText(Call: TXamoMessageText; Message: PXamoMessageHandle): UTF8String;
var
  Capacity, Size: Int32;
begin
  Capacity := 256;
  repeat
    SetLength(Result, Capacity);
    Size := Capacity;
    XamoCheck(Call(Message, PAnsiChar(Result), Size), 'text');
    if Size < Capacity - 1 then
    begin
      SetLength(Result, Size);
      Exit;
    end;
    Capacity := Size + 2;
  until False;
end;

function XamoSessionText(Call: TXamoSessionText; Session: PXamoSession): UTF8String;
var
  Capacity, Size: Int32;
begin
  Capacity := 256;
  repeat
    SetLength(Result, Capacity);
    Size := Capacity;
    XamoCheck(Call(Session, PAnsiChar(Result), Size), 'text');
    if Size < Capacity - 1 then
    begin
      SetLength(Result, Size);
      Exit;
    end;
    Capacity := Size + 2;
  until False;
end;

{@layouts}
end.
