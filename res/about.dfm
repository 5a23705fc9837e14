object AboutBox: TAboutBox
  Left = 200
  Top = 108
  BorderStyle = bsDialog
  Caption = 'About'
  ClientHeight = 213
  ClientWidth = 298
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = True
  Position = poScreenCenter
  PixelsPerInch = 96
  TextHeight = 13
  object Panel1: TPanel
    Left = 8
    Top = 8
    Width = 281
    Height = 161
    BevelInner = bvRaised
    BevelOuter = bvLowered
    ParentColor = True
    TabOrder = 0
    TabStop = False
    object ProgramIcon: TImage
      Left = 8
      Top = 8
      Width = 65
      Height = 57
      Picture.File = 'about.xpm'
      Stretch = True
    end
    object ProductName: TLabel
      Left = 88
      Top = 16
      Width = 55
      Height = 13
      Caption = 'Ondrelle'
    end
    object Version: TLabel
      Left = 88
      Top = 40
      Width = 59
      Height = 13
      Caption = 'Version 0.01'
    end
    object Copyright: TLabel
      Left = 8
      Top = 80
      Width = 157
      Height = 13
      Caption = 'Ondrelle developers, 2026'
    end
    object Memo1: TMemo
      Left = 8
      Top = 99
      Width = 265
      Height = 54
      Lines.Strings = (
        'This program is free software: you may'
        'copy, change and share it under the'
        'terms of the MIT licence.'
        'It comes with no warranty of any kind,'
        'not even of fitness for a purpose.'
        'See the licence text that comes with'
        'the program for the full terms.')
      TabOrder = 0
    end
  end
  object OKButton: TButton
    Left = 111
    Top = 180
    Width = 75
    Height = 25
    Caption = 'OK'
    Default = True
    ModalResult = 1
    TabOrder = 1
  end
end
