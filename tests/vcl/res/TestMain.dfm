object frmTest: TTestMain
  Left = 192
  Top = 98
  BorderIcons = [biSystemMenu, biMinimize]
  Caption = 'Test ''main'' window'
  ClientHeight = 236
  ClientWidth = 477
  Color = clBlack
  Constraints.MaxWidth = 570
  Constraints.MinHeight = 263
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  FormStyle = fsStayOnTop
  HorzScrollBar.Visible = False
  Menu = Menu
  OldCreateOrder = False
  Position = poDesktopCenter
  VertScrollBar.Visible = False
  OnCreate = FormCreate
  OnDestroy = FormDestroy
  OnMouseDown = FormMouseDown
  OnResize = FormResize
  PixelsPerInch = 96
  TextHeight = 13
  object pboxGraph: TPaintBox
    Left = 40
    Top = 8
    Width = 512
    Height = 177
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clYellow
    Font.Height = -11
    Font.Name = 'MS Sans Serif'
    Font.Style = []
    ParentColor = True
    ParentFont = False
  end
  object lblLeft: TLabel
    Left = 8
    Top = 39
    Width = 21
    Height = 13
    Caption = 'L -->'
    Color = clBlack
    Font.Color = clBlue
    ParentColor = False
    OnMouseDown = FormMouseDown
  end
  object lblRight: TLabel
    Left = 8
    Top = 143
    Width = 23
    Height = 13
    Caption = 'R -->'
    Font.Color = clGreen
    OnMouseDown = FormMouseDown
  end
  object imgMouse: TImage
    Left = 8
    Top = 174
    Width = 25
    Height = 25
    Picture.File = 'testpict.xpm'
    Transparent = True
  end
  object lblZero: TLabel
    Left = 8
    Top = 8
    Width = 22
    Height = 13
    Caption = 'Zero'
    Color = clBlack
    Font.Color = clGray
    ParentColor = False
  end
  object StatusBar: TStatusBar
    Left = 0
    Top = 217
    Width = 477
    Height = 19
    Panels = <>
    SimplePanel = True
  end
  object Menu: TMainMenu
    Left = 440
    Top = 8
    object miInput: TMenuItem
      Caption = '&Input'
    end
    object Help1: TMenuItem
      Caption = '&Help'
      object About1: TMenuItem
        Caption = '&About'
        OnClick = About1Click
      end
    end
  end
end
