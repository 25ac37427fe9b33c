{ The Free Pascal binding against the built library: layouts, a save and load round trip,
  errors, and a send and fetch over TLS when the local mail servers' settings are set. }
program bindingtest;

{$MODE DELPHI}

uses
  SysUtils, XamoEmail;

var
  Passed, Failed: Integer;

procedure Expect(Condition: Boolean; const What: string);
begin
  if Condition then
    Inc(Passed)
  else
  begin
    Inc(Failed);
    WriteLn('FAILED: ', What);
  end;
end;

procedure RecordsHaveTheHeadersLayout;
var
  Wrong: string;
begin
  Wrong := XamoCheckLayouts;
  Expect(Wrong = '', 'layouts differ:' + Wrong);
  Expect(SizeOf(XamoPop3IdEntry) = 75, 'XamoPop3IdEntry is 75 bytes');
  Expect(SizeOf(XamoMessageHandle) = 5 * SizeOf(Pointer), 'XamoMessageHandle size');
end;

function Mailbox(Address, Name: PAnsiChar): XamoMailbox;
begin
  Result.address := Address;
  Result.display_name := Name;
end;

procedure Compose(var M: PXamoMessageHandle; const Subject: AnsiString; const Address: AnsiString);
var
  Box: XamoMailbox;
begin
  XamoCheck(Xamo_EmailAllocateMessage(M), 'Xamo_EmailAllocateMessage');
  Box := Mailbox(PAnsiChar(Address), 'Binding Test');
  XamoCheck(Xamo_EmailAddAuthor(M, @Box), 'Xamo_EmailAddAuthor');
  Box := Mailbox(PAnsiChar(Address), nil);
  XamoCheck(Xamo_EmailAddRecipient(M, @Box, XAMO_RECIPIENT_TO), 'Xamo_EmailAddRecipient');
  XamoCheck(Xamo_EmailSetSubject(M, PAnsiChar(Subject)), 'Xamo_EmailSetSubject');
  XamoCheck(Xamo_EmailSetTextBody(M, 'Sent by the Pascal binding.'#13#10), 'Xamo_EmailSetTextBody');
end;

procedure MessageSurvivesSaveAndLoad;
var
  M, Loaded: PXamoMessageHandle;
  Path: AnsiString;
  Count: Int32;
begin
  Path := GetTempDir + 'pascal-binding-' + IntToStr(GetProcessID) + '.eml';
  Compose(M, 'Pascal round trip', 'alice@example.com');
  XamoCheck(Xamo_EmailSaveMessage(M, PAnsiChar(Path), XAMO_SAVE_OVERWRITE), 'Xamo_EmailSaveMessage');
  XamoCheck(Xamo_EmailFreeMessage(M), 'Xamo_EmailFreeMessage');
  Expect(M = nil, 'the freed handle is null');
  XamoCheck(Xamo_EmailLoadMessage(Loaded, PAnsiChar(Path)), 'Xamo_EmailLoadMessage');
  Expect(Loaded^.kind = XAMO_KIND_PARSED, 'a parsed message');
  Expect(XamoMessageText(@Xamo_EmailGetSubject, Loaded) = 'Pascal round trip', 'subject read back');
  XamoCheck(Xamo_EmailGetMailboxesCount(Loaded, XAMO_FIELD_TO, 1, Count), 'count');
  Expect(Count = 1, 'one To mailbox');
  XamoCheck(Xamo_EmailFreeMessage(Loaded), 'Xamo_EmailFreeMessage');
  DeleteFile(Path);
end;

procedure FailureRaisesWithCodeAndText;
var
  M: PXamoMessageHandle;
begin
  XamoCheck(Xamo_EmailAllocateMessage(M), 'Xamo_EmailAllocateMessage');
  try
    XamoCheck(Xamo_EmailSetSubject(M, 'line'#13#10'break'), 'Xamo_EmailSetSubject');
    Expect(False, 'an invalid subject is refused');
  except
    on E: EXamoError do
    begin
      Expect(E.Code = XAMO_INVALID_HEADER_TEXT, 'code ' + IntToStr(E.Code));
      Expect(Pos(XamoResultText(E.Code), E.Message) > 0, 'text in ' + E.Message);
    end;
  end;
  Xamo_EmailFreeMessage(M);
end;

procedure SendAndFetchOverTls;
var
  Host, Ca, User, Password, Address, Subject: AnsiString;
  M, Fetched: PXamoMessageHandle;
  Smtp, Pop3: PXamoSession;
  Count, N: Int32;
  Total: UInt32;
  Found: Boolean;
  Deadline: TDateTime;
begin
  Host := GetEnvironmentVariable('XAMO_SERVER_HOST');
  Ca := GetEnvironmentVariable('XAMO_TLS_CA_FILE');
  User := GetEnvironmentVariable('XAMO_TEST_USER');
  Password := GetEnvironmentVariable('XAMO_TEST_PASSWORD');
  Address := GetEnvironmentVariable('XAMO_TEST_ADDRESS');
  if (Host = '') or (Ca = '') or (GetEnvironmentVariable('XAMO_POP3S_PORT') = '') then
  begin
    WriteLn('skipped: no local mail servers (run under tests/servers/with_servers.sh)');
    Exit;
  end;
  Subject := 'pascal binding ' + IntToStr(GetProcessID) + '-' + IntToStr(Random(1000000000));
  Compose(M, Subject, Address);
  XamoCheck(Xamo_EmailCreateSmtpSession(Smtp, PAnsiChar(Host),
    StrToInt(GetEnvironmentVariable('XAMO_SUBMISSION_PORT'))), 'Xamo_EmailCreateSmtpSession');
  XamoCheck(Xamo_EmailSetSessionSecurity(Smtp, XAMO_SECURITY_STARTTLS), 'security');
  XamoCheck(Xamo_EmailSetSessionTrust(Smtp, PAnsiChar(Ca), XAMO_TRUST_CA_FILE_ONLY), 'trust');
  XamoCheck(Xamo_EmailSmtpConnect(Smtp), 'Xamo_EmailSmtpConnect');
  Expect(Pos('TLSv1.', XamoSessionText(@Xamo_EmailGetSessionSecurityInfo, Smtp)) = 1, 'TLS');
  XamoCheck(Xamo_EmailSmtpSetAuthInfo(Smtp, PAnsiChar(User), PAnsiChar(Password)), 'auth');
  XamoCheck(Xamo_EmailSmtpLogin(Smtp, 0), 'Xamo_EmailSmtpLogin');
  XamoCheck(Xamo_EmailSmtpSendMessage(Smtp, M, 0, nil, 0), 'Xamo_EmailSmtpSendMessage');
  Xamo_EmailSmtpDisconnect(Smtp);
  Xamo_EmailDestroySmtpSession(Smtp);
  Xamo_EmailFreeMessage(M);

  Found := False;
  Deadline := Now + 30 / 86400;
  while not Found and (Now < Deadline) do
  begin
    XamoCheck(Xamo_EmailCreatePop3Session(Pop3, PAnsiChar(Host),
      StrToInt(GetEnvironmentVariable('XAMO_POP3S_PORT'))), 'Xamo_EmailCreatePop3Session');
    XamoCheck(Xamo_EmailSetSessionSecurity(Pop3, XAMO_SECURITY_TLS), 'security');
    XamoCheck(Xamo_EmailSetSessionTrust(Pop3, PAnsiChar(Ca), XAMO_TRUST_CA_FILE_ONLY), 'trust');
    XamoCheck(Xamo_EmailPop3Connect(Pop3), 'Xamo_EmailPop3Connect');
    XamoCheck(Xamo_EmailPop3Login(Pop3, PAnsiChar(User), PAnsiChar(Password), 0), 'login');
    XamoCheck(Xamo_EmailPop3GetDropListing(Pop3, Count, Total), 'listing');
    N := Count;
    while (N >= 1) and not Found do
    begin
      XamoCheck(Xamo_EmailPop3GetMessage(Pop3, Fetched, N, 0, nil, 0), 'Xamo_EmailPop3GetMessage');
      Found := XamoMessageText(@Xamo_EmailGetSubject, Fetched) = Subject;
      Xamo_EmailFreeMessage(Fetched);
      Dec(N);
    end;
    Xamo_EmailPop3Disconnect(Pop3);
    Xamo_EmailDestroyPop3Session(Pop3);
    if not Found then
      Sleep(200);
  end;
  Expect(Found, 'the message sent came back over POP3S');
end;

procedure Run(const Name: string; Test: TProcedure);
begin
  try
    Test;
  except
    on E: Exception do
    begin
      Inc(Failed);
      WriteLn('FAILED: ', Name, ': ', E.Message);
    end;
  end;
end;

begin
  Randomize;
  Run('RecordsHaveTheHeadersLayout', RecordsHaveTheHeadersLayout);
  Run('MessageSurvivesSaveAndLoad', MessageSurvivesSaveAndLoad);
  Run('FailureRaisesWithCodeAndText', FailureRaisesWithCodeAndText);
  Run('SendAndFetchOverTls', SendAndFetchOverTls);
  WriteLn(Passed, ' passed, ', Failed, ' failed');
  if (Failed > 0) or (Passed = 0) then
    Halt(1);
end.
