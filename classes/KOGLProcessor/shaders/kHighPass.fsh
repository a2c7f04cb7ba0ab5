// Sharpening: five times the pixel less its four direct neighbours, on all four channels.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform float u_tx;
uniform float u_ty;

void main()
{
    vec2 d = vec2(1.0 / u_tx, 1.0 / u_ty);
    gl_FragColor = 5.0 * texture2D(s_texture, v_texCoord)
                 - texture2D(s_texture, v_texCoord + vec2(-d.x, 0.0))
                 - texture2D(s_texture, v_texCoord + vec2( d.x, 0.0))
                 - texture2D(s_texture, v_texCoord + vec2(0.0, -d.y))
                 - texture2D(s_texture, v_texCoord + vec2(0.0,  d.y));
}
